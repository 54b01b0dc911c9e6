// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/transport/PrinterReachability.h"

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

namespace {

// What a run knows about the printer lives for the whole process: every test
// starts as a new run.
class FreshRunPerTest : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo &) override { PrinterReachability::reset(); }
};

const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshRunPerTest());
    return true;
}();

// Everything written to a scratch stream.
std::string messages(void (*write)(FILE *))
{
    FILE *out = tmpfile();
    if (!out)
        return "tmpfile failed";
    write(out);
    rewind(out);
    std::string text;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof(buffer), out)) > 0)
        text.append(buffer, n);
    fclose(out);
    return text;
}

TEST(PrinterReachability, SilenceIsFinalForTheRun)
{
    EXPECT_TRUE(installed);
    EXPECT_EQ(PrinterReachability::UNKNOWN, PrinterReachability::get());
    PrinterReachability::noteAnswer();
    EXPECT_EQ(PrinterReachability::ANSWERING, PrinterReachability::get());
    PrinterReachability::noteSilence();
    EXPECT_TRUE(PrinterReachability::isSilent());
    // A late datagram does not bring the printer back within the run.
    PrinterReachability::noteAnswer();
    EXPECT_TRUE(PrinterReachability::isSilent());
    PrinterReachability::reset();
    EXPECT_EQ(PrinterReachability::UNKNOWN, PrinterReachability::get());
}

TEST(PrinterReachability, TellsCupsWhileAskingAndAfterwards)
{
    EXPECT_EQ("INFO: Asking the printer for its supply levels\n",
              messages([](FILE *out) { PrinterReachability::announceQuery(REQUEST_SUPPLY, out); }));
    EXPECT_EQ("INFO: Asking the printer for its installed options\n", messages([](FILE *out) {
                  PrinterReachability::announceQuery(REQUEST_INSTALLABLE_OPTIONS, out);
              }));

    // Nothing known yet: no state change to report.
    EXPECT_EQ("", messages([](FILE *out) { PrinterReachability::reportOutcome(out); }));

    // The printer answered: the offline state a run before may have set is
    // cleared, once.
    PrinterReachability::noteAnswer();
    EXPECT_EQ("STATE: -offline-report\nSTATE: -timed-out-report\n",
              messages([](FILE *out) { PrinterReachability::reportOutcome(out); }));
    EXPECT_EQ("", messages([](FILE *out) { PrinterReachability::reportOutcome(out); }));

    // Then it fell silent: offline, and one warning for the whole run.
    PrinterReachability::noteSilence();
    const std::string first = messages([](FILE *out) { PrinterReachability::reportOutcome(out); });
    // offline-report for the job, timed-out-report to outlast it.
    EXPECT_EQ(0u, first.find("STATE: +offline-report\nSTATE: +timed-out-report\nWARNING: "));
    EXPECT_EQ(3, std::count(first.begin(), first.end(), '\n'));
    EXPECT_EQ("", messages([](FILE *out) { PrinterReachability::reportOutcome(out); }));
}

TEST(PrinterReachability, NamesEachRequestUntilThePrinterFallsSilent)
{
    EXPECT_EQ("INFO: Asking the printer for its output bins\n", messages([](FILE *out) {
                  PrinterReachability::announceStep(CMD_SNMP_OUTPUT_NAME_TABLE, out);
              }));
    EXPECT_EQ("INFO: Asking the printer for its supply levels\n",
              messages([](FILE *out) { PrinterReachability::announceStep(CMD_SUPPLY, out); }));
    // Every request the filter makes has a name of its own.
    const CommandID asked[] = {CMD_SUPPLY,
                               CMD_RDC,
                               CMD_RDC_SUMMARY,
                               CMD_RDC_INPUT,
                               CMD_ROC,
                               CMD_SNMP_SUPPLIES_TABLE,
                               CMD_SNMP_LOCALIZATION_TABLE,
                               CMD_SNMP_GENERAL_TABLE,
                               CMD_SNMP_COLORANT_TABLE,
                               CMD_SNMP_MEDIAPATH_TYPE_TABLE,
                               CMD_SNMP_OUTPUT_NAME_TABLE,
                               CMD_SNMP_HW_INVENTORY_TABLE,
                               CMD_SNMP_HR_STORAGE_TABLE,
                               CMD_SNMP_A3_DEVICE_TABLE,
                               CMD_SNMP_COLOR_DEVICE_TABLE,
                               CMD_SNMP_SUPPORTED_RESOLUTION_TABLE,
                               CMD_SNMP_SUPPORTED_DATASTREAM_TABLE};
    for (CommandID id : asked)
        EXPECT_STRNE("its settings", PrinterReachability::describe(id)) << id;

    // A silent printer is asked nothing more, so nothing is announced.
    PrinterReachability::noteSilence();
    EXPECT_EQ("", messages([](FILE *out) { PrinterReachability::announceStep(CMD_RDC, out); }));
}

}  // namespace
