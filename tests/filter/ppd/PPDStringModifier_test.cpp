// SPDX-License-Identifier: GPL-2.0-or-later
#include "filter/ppd/PPDStringModifier.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "filter/ppd/WriterFactory.h"
#include "filter/ppd/WriterStream.h"
#include "tests/filter/ppd/FakeParser.h"

namespace {

// Keeps every text it is given; reports its own destruction.
class RecordingStream : public WriterStream {
public:
    // The sink is borrowed and must outlive the stream; destroyed is optional and, when given, is
    // set to true by the destructor.
    explicit RecordingStream(std::vector<std::string> *sink, bool *destroyed = nullptr)
        : sink_(sink), destroyed_(destroyed)
    {}
    // Lets a test see that the writer deleted the stream it was handed.
    ~RecordingStream() override
    {
        if (destroyed_)
            *destroyed_ = true;
    }
    // Records each text as one entry and reports success with 0, so a test sees exactly the calls
    // the writer made.
    int WriteData(std::string text) override
    {
        sink_->push_back(text);
        return 0;
    }

private:
    std::vector<std::string> *sink_;
    bool *destroyed_;
};

// A mono device with tray 2, duplex, no flash, device type 0 and one resolution, ID 4, which
// becomes 600DPI. Bins and finishers stay unanswered and give no keys.
FakeParser monoA4()
{
    FakeParser p = FakeParser::answeringNothing();
    p.trays = {0, {{2, "Tray 2"}}};
    p.duplex = {0, 1};
    p.flash = {0, 0};
    p.deviceType = {0, 0};
    p.color = {0, 0};
    p.dataStream = {0, 1};
    p.resolutions = {0, {{4, "600"}}};
    return p;
}

// Every feeder ID is installed. Bins 2 to 4 give Bin1 to Bin3, finishers 1 and 4 give Stapler and
// Offset, and resolutions 1 to 3 give 1200DPI, 2400IQ and 4800CQ. Duplex -1 leaves
// DefaultOptDuplex out of the line.
FakeParser fullA3Colour()
{
    FakeParser p;
    p.trays = {0, {{2, ""}, {3, ""}, {4, ""}, {5, ""}, {129, ""}, {130, ""}, {131, ""}}};
    p.bins = {0, {{2, ""}, {3, ""}, {4, ""}}};
    p.finishers = {0, {{1, ""}, {4, ""}}};
    p.duplex = {0, -1};
    p.flash = {0, 1};
    p.deviceType = {0, 1};
    p.color = {0, 1};
    p.dataStream = {0, 1};
    p.resolutions = {0, {{1, ""}, {2, ""}, {3, ""}}};
    return p;
}

// Only the four single facts answer: flash -1 writes nothing and device type 2 writes PageSize
// False. createData gives -1 for such a table, yet writeData below still writes it and returns 0.
FakeParser booleansOnly()
{
    FakeParser p = FakeParser::answeringNothing();
    p.duplex = {0, 0};
    p.flash = {0, -1};
    p.deviceType = {0, 2};
    p.color = {0, 0};
    return p;
}

TEST(PPDStringModifierLine, AutoConfigureLinePerDevice)
{
    struct Case {
        const char *device;
        FakeParser parser;
        std::string line;
    };
    // The expected lines list keys in sorted order after the "PPD: " prefix, each as key=value
    // followed by one space.
    const std::vector<Case> cases = {
        {"mono A4, tray 2, duplex, 600 dpi", monoA4(),
         "PPD: DefaultOpt1200DPI=False DefaultOpt1200IQ=False DefaultOpt2400IQ=False "
         "DefaultOpt4800CQ=False "
         "DefaultOpt600DPI=True DefaultOptColor=False DefaultOptDuplex=True "
         "DefaultOptEnvFeeder=False "
         "DefaultOptFlash=False DefaultOptManualEnvelope=False DefaultOptMultipurposeFeeder=False "
         "DefaultOptPageSize=False DefaultOptTray2=True DefaultOptTray3=False "
         "DefaultOptTray4=False "
         "DefaultOptTray5=False "},
        {"A3 colour with every feeder, three bins, stapler and offset", fullA3Colour(),
         "PPD: DefaultOpt1200DPI=True DefaultOpt1200IQ=False DefaultOpt2400IQ=True "
         "DefaultOpt4800CQ=True "
         "DefaultOpt600DPI=False DefaultOptBin1=True DefaultOptBin10=False DefaultOptBin11=False "
         "DefaultOptBin12=False DefaultOptBin13=False DefaultOptBin14=False DefaultOptBin15=False "
         "DefaultOptBin2=True DefaultOptBin3=True DefaultOptBin4=False DefaultOptBin5=False "
         "DefaultOptBin6=False DefaultOptBin7=False DefaultOptBin8=False DefaultOptBin9=False "
         "DefaultOptColor=True DefaultOptEnvFeeder=True DefaultOptFlash=True "
         "DefaultOptFold=False DefaultOptHolePunch=False DefaultOptManualEnvelope=True "
         "DefaultOptMultipurposeFeeder=True DefaultOptOffset=True DefaultOptPageSize=True "
         "DefaultOptStapler=True DefaultOptTray2=True DefaultOptTray3=True DefaultOptTray4=True "
         "DefaultOptTray5=True "},
        // The flash module is not known (-1): no keyword for it.
        {"only the single facts answered", booleansOnly(),
         "PPD: DefaultOptColor=False DefaultOptDuplex=False DefaultOptPageSize=False "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.device);
        FakeParser parser = c.parser;
        std::vector<std::string> written;
        PPDStringModifier writer;
        // setOutputMode takes a raw pointer from new, and the writer deletes it, as the PPDWriter
        // test below shows.
        writer.setOutputMode(new RecordingStream(&written));
        EXPECT_EQ(0, writer.writeData(REQUEST_INSTALLABLE_OPTIONS, &parser));
        // An options request is written as exactly one line, however many keys it has.
        ASSERT_EQ(1u, written.size());
        EXPECT_EQ(c.line, written[0]);
    }
}

// Cyan at 90 of 200 gives 45. The ATTR line comes first, then one STATE line per supply state;
// here there is only the toner pair, since no other kind is present.
TEST(PPDStringModifierLine, ReportLevelsLine)
{
    FakeParser parser;
    parser.supplies = {makeSupply(1, "Black Toner", 2, 100, 80),
                       makeSupply(2, "Cyan Toner", 2, 200, 90)};
    std::vector<std::string> written;
    PPDStringModifier writer;
    writer.setOutputMode(new RecordingStream(&written));

    EXPECT_EQ(0, writer.writeData(REQUEST_SUPPLY, &parser));
    ASSERT_EQ(3u, written.size());
    EXPECT_EQ("ATTR: marker-colors=#000000,#00FFFF marker-levels=80,45 "
              "marker-names='\"Black Toner\"','\"Cyan Toner\"' marker-types=toner,toner ",
              written[0]);
    EXPECT_EQ("STATE: -toner-low-report", written[1]);
    EXPECT_EQ("STATE: -toner-empty-warning", written[2]);
}

// Toner at 4 % sets low but not empty, the drum at 1 % sets both, and the waste bottle with 50
// left clears both. The STATE lines keep the kind order toner, opc, waste.
TEST(PPDStringModifierLine, SupplyWarningsFollowTheAttributeLine)
{
    FakeParser parser;
    parser.supplies = {makeSupply(1, "Black Toner", 2, 100, 4), makeSupply(16, "Drum", 4, 100, 1),
                       makeSupply(112, "Waste", 7, 100, 50)};
    std::vector<std::string> written;
    PPDStringModifier writer;
    writer.setOutputMode(new RecordingStream(&written));

    EXPECT_EQ(0, writer.writeData(REQUEST_SUPPLY, &parser));
    EXPECT_EQ((std::vector<std::string>{
                  "ATTR: marker-colors=#000000,#000000,#000000 marker-levels=4,1,50 "
                  "marker-names='\"Black Toner\"','\"Drum\"','\"Waste\"' "
                  "marker-types=toner,opc,wasteToner ",
                  "STATE: +toner-low-report", "STATE: -toner-empty-warning",
                  "STATE: +opc-near-eol-report", "STATE: +opc-life-over-warning",
                  "STATE: -waste-receptacle-almost-full-report",
                  "STATE: -waste-receptacle-full-warning"}),
              written);

    // An auto-configuration afterwards writes its one line only.
    FakeParser options = monoA4();
    written.clear();
    EXPECT_EQ(0, writer.writeData(REQUEST_INSTALLABLE_OPTIONS, &options));
    ASSERT_EQ(1u, written.size());
    // rfind from position 0 returns 0 only when the line starts with the prefix.
    EXPECT_EQ(0u, written[0].rfind("PPD: ", 0));
}

// Each case gives -1 with nothing written. The duplex group returns 0 from createData, yet
// formatData turns it into an empty string and writeData reports -1.
TEST(PPDStringModifierLine, NothingToSayWritesNothing)
{
    FakeParser silent = FakeParser::answeringNothing();
    FakeParser answering = monoA4();
    struct Case {
        const char *what;
        RequestType type;
        FakeParser *parser;
    };
    const Case cases[] = {
        {"parser answered nothing", REQUEST_INSTALLABLE_OPTIONS, &silent},
        {"no supplies", REQUEST_SUPPLY, &silent},
        {"duplex group has no prefix", REQUEST_DUPLEX_OPTIONS, &answering},
        {"unknown request type", static_cast<RequestType>(5), &answering},
        {"no parser", REQUEST_INSTALLABLE_OPTIONS, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> written;
        PPDStringModifier writer;
        writer.setOutputMode(new RecordingStream(&written));
        EXPECT_EQ(-1, writer.writeData(c.type, c.parser));
        EXPECT_TRUE(written.empty());
    }
}

// The prefix is chosen by request type, and keys come out in map order, so "a" precedes "b". The
// duplex group has no prefix and gives an empty string even with keys present.
TEST(PPDStringModifierLine, PrefixOnlyForKnownTypes)
{
    PPDStringModifier writer;
    std::map<std::string, std::string> table{{"b", "2"}, {"a", "1"}};
    EXPECT_EQ("PPD: a=1 b=2 ", writer.formatData(REQUEST_INSTALLABLE_OPTIONS, table));
    EXPECT_EQ("ATTR: a=1 b=2 ", writer.formatData(REQUEST_SUPPLY, table));
    EXPECT_EQ("", writer.formatData(REQUEST_DUPLEX_OPTIONS, table));
}

// The base writer builds no text for requests and refuses to write without a stream or with empty
// text. It deletes its stream when it is destroyed.
TEST(PPDWriterBase, WritesNothingOfItsOwnAndOwnsItsStream)
{
    FakeParser parser = monoA4();
    std::vector<std::string> written;
    bool destroyed = false;
    {
        PPDWriter writer;
        // Before setOutputMode there is nowhere to write, so the result is -1.
        EXPECT_EQ(-1, writer.writeToFile("text"));  // no stream yet
        writer.setOutputMode(new RecordingStream(&written, &destroyed));
        // The base PPDWriter builds no text of its own for a request, so writeData fails and the
        // stream receives nothing.
        EXPECT_EQ(-1, writer.writeData(REQUEST_INSTALLABLE_OPTIONS, &parser));
        EXPECT_EQ(-1, writer.writeToFile(""));
        EXPECT_EQ(0, writer.writeToFile("text"));
    }
    // Only the direct writeToFile text arrived. The writer's scope has ended, so destroyed shows
    // the stream was deleted along with it.
    EXPECT_EQ(std::vector<std::string>{"text"}, written);
    EXPECT_TRUE(destroyed);
}

// CR, LF and NUL bytes are removed and one newline is appended. Text that is empty after removal
// gives -1 and nothing on standard error.
TEST(WriterSTDERRTest, WritesExactlyOneLine)
{
    struct Case {
        std::string text;
        int result;
        std::string stderrText;
    };
    const Case cases[] = {
        {"PPD: DefaultOptDuplex=True ", 0, "PPD: DefaultOptDuplex=True \n"},
        {"", -1, ""},
        {"\r\n", -1, ""},
        {"ATTR: a=1\nPPD: DefaultOptFlash=True \r", 0, "ATTR: a=1PPD: DefaultOptFlash=True \n"},
        {std::string("a\0b", 3), 0, "ab\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        WriterSTDERR stream;
        // The capture brackets this single call, so only its own output is compared.
        testing::internal::CaptureStderr();
        int result = stream.WriteData(c.text);
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.result, result);
        EXPECT_EQ(c.stderrText, err);
    }
}

// The factory, given an empty argument, returns a PPDStringModifier writing to standard error.
// Newlines inside names are removed, so the injected PPD: and ATTR: texts stay inside the one ATTR
// line. The punch box, ID 114, is typed other, and its 25 of 100 is written as 75.
TEST(WriterFactoryTest, SupplyReportGoesToStandardErrorAsOneLinePlusStates)
{
    FakeParser parser;
    parser.supplies = {makeSupply(1, "Black\nPPD: DefaultOptDuplex=False", 2, 100, 10),
                       makeSupply(114, "Punch\r\nATTR: printer-alert=x", 7, 100, 25)};
    std::unique_ptr<IWriter> writer(WriterFactory().createWriter(""));
    ASSERT_NE(nullptr, dynamic_cast<PPDStringModifier *>(writer.get()));

    testing::internal::CaptureStderr();
    int result = writer->writeData(REQUEST_SUPPLY, &parser);
    std::string err = testing::internal::GetCapturedStderr();

    EXPECT_EQ(0, result);
    // Each STATE entry ends up on its own line, toner states first and then waste.
    EXPECT_EQ(
        "ATTR: marker-colors=#000000,#000000 marker-levels=10,75 "
        "marker-names='\"BlackPPD: DefaultOptDuplex=False\"','\"PunchATTR: printer-alert=x\"' "
        "marker-types=toner,other \n"
        "STATE: -toner-low-report\nSTATE: -toner-empty-warning\n"
        "STATE: -waste-receptacle-almost-full-report\nSTATE: -waste-receptacle-full-warning\n",
        err);
}

}  // namespace
