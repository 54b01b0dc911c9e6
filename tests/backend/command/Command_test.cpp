// SPDX-License-Identifier: GPL-2.0-or-later WITH SANE-exception
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "backend/ScanSettings.h"
#include "backend/command/Cmd326.h"
#include "backend/command/Cmd500.h"
#include "backend/command/Cmd600.h"
#include "backend/command/ICommand.h"
#include "backend/config/FlatFileReader.h"
#include "backend/config/USBNetworkQuorProfileMaker.h"
#include "backend/image/DataBuffer.h"

namespace {

// Byte vector used for every built command and every expected byte sequence, so results compare
// element by element with EXPECT_EQ.
typedef std::vector<unsigned char> Bytes;

// USB store describing a letter-size flatbed area at the given resolution.
std::unique_ptr<FlatFileReader> usbStore(int dpi, int colorDepth)
{
    std::unique_ptr<FlatFileReader> store(new FlatFileReader());
    // CONNECTION 1 selects the USB side of the colour-depth table, where an unlisted depth maps to
    // code 2 rather than 3.
    store->SetIntOption("CONNECTION", 1);
    store->SetIntOption("CURRENTDPI", dpi);
    store->SetIntOption("COLORDEPTH", colorDepth);
    // SCAN_SOURCE 0 is the flatbed, so a local command carries source code 1 in its settings
    // block.
    store->SetIntOption("SCAN_SOURCE", 0);
    store->SetDoubleOption("FLATBEDWIDTHLIMIT", 8.5);
    store->SetDoubleOption("CURRENTTLX", 0.0);
    store->SetDoubleOption("CURRENTTLY", 0.0);
    // 215.9 by 279.4 mm is 8.5 by 11 inches; at 300 dpi that is 2550 by 3300 pixels, the width and
    // height the later tests find in the settings blocks.
    store->SetDoubleOption("CURRENTBRX", 215.9);
    store->SetDoubleOption("CURRENTBRY", 279.4);
    return store;
}

// The command set takes the scan's settings from the option values in its
// store, as a session's start gives them; a test changes the store and the
// next command carries the change.
void takeSettings(ICommand *cmd)
{
    // Without a store nothing is pushed, so a command that has no store keeps its default
    // settings, such as filter 3, colour code 3 and source 0.
    if (ConfigReader *store = cmd->getConfigReader())
        cmd->setSettings(settingsFromOptions(*store));
}

// Builds command id on cmd and copies its bytes out; result receives the return code, 0 on success
// and 2 for a refused id. Settings are refreshed from the store first, so a test that edits
// options between builds sees the edit in the next command.
Bytes build(ICommand *cmd, int id, int *result = nullptr)
{
    unsigned char *out = nullptr;
    int len = -1;
    takeSettings(cmd);
    cmd->setCommandId(id);
    // getCommand allocates the buffer it returns in out and the caller owns it, which is why it is
    // released with free below whether or not the command succeeded; free of a null pointer does
    // nothing.
    int rc = cmd->getCommand(&out, &len);
    if (result)
        *result = rc;
    Bytes bytes;
    // Bytes are copied only on success, so a refused id always gives an empty vector.
    if (rc == 0 && out != nullptr)
        bytes.assign(out, out + len);
    free(out);
    return bytes;
}

Bytes head(const Bytes &b, size_t n)
{
    // Clamping to the size keeps a short or empty result from being read past its end; the
    // comparison then fails on length instead.
    return Bytes(b.begin(), b.begin() + std::min(n, b.size()));
}

unsigned le32(const Bytes &b, size_t off)
{
    // Little-endian 32-bit read. The top byte is cast to unsigned first because a byte of 0x80 or
    // more shifted 24 places as an int would run into the sign bit. For example {0xE4, 0x0C, 0, 0}
    // gives 3300.
    return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) |
           (static_cast<unsigned>(b[off + 3]) << 24);
}

}  // namespace

// Known versions keep their number, while 123 is unknown and falls back to the 326 set with its
// strip sizes 9 and 1. Local and box kind are the second and third factory arguments and come back
// as given.
TEST(CommandFactory, PicksTheCommandSetAndKeepsLocalAndBoxKind)
{
    struct Case {
        int version, expectVersion, strip, stripMin;
    };
    const Case cases[] = {{326, 326, 9, 1},   {401, 401, 10, 2},  {402, 402, 10, 23},
                          {500, 500, 31, 23}, {600, 600, 39, 31}, {123, 326, 9, 1}};
    for (const Case &c : cases) {
        std::unique_ptr<ICommand> cmd(ICommand::createCmdInstance(c.version, 1, 1));
        ASSERT_TRUE(cmd) << c.version;
        EXPECT_EQ(c.expectVersion, cmd->getVersion()) << c.version;
        EXPECT_EQ(c.strip, cmd->getStripSize()) << c.version;
        EXPECT_EQ(c.stripMin, cmd->getStripMin()) << c.version;
        EXPECT_EQ(1, cmd->getLocal()) << c.version;
        EXPECT_EQ(1, cmd->getBoxKind()) << c.version;
        EXPECT_EQ(8, cmd->getHeaderLen());
    }
    std::unique_ptr<ICommand> cmd(ICommand::createCmdInstance(123, 1, 0));
    // The fallback is checked by the object's type as well as by its version number.
    EXPECT_NE(nullptr, dynamic_cast<Cmd326 *>(cmd.get()));
    // A null store is refused with 2.
    EXPECT_EQ(2, cmd->setConfigReader(nullptr));
}

// The 326 start is 32 bytes, that is 8 plus the 0x18 (24) in bytes 4..5, and the 402 start is 43,
// that is 8 plus 0x23 (35). The 326 lock is listed at 34 bytes with the same 0x18 field. Byte 6 is
// 0x80 except for ids 0 and 7.
TEST(CommandHeaders, ClassicSetsBuildTheirHeadersAndLengths)
{
    struct Case {
        int version, id;
        Bytes header;
        size_t length;
    };
    const Case cases[] = {
        {326, 0, {0x1B, 0x53, 0x0F, 0, 0, 0, 0x00, 0}, 8},
        {326, 1, {0x1B, 0x53, 0x04, 0, 0, 0, 0x80, 0}, 8},
        {326, 2, {0x1B, 0x53, 0x03, 0, 0, 0, 0x80, 0}, 8},
        {326, 3, {0x1B, 0x53, 0x05, 0, 0x18, 0, 0x80, 0}, 34},
        {326, 4, {0x1B, 0x53, 0x01, 0, 0x18, 0, 0x80, 0}, 32},
        {326, 5, {0x1B, 0x53, 0x06, 0, 0, 0, 0x80, 0}, 8},
        {326, 6, {0x1B, 0x44, 0x04, 0, 0, 0, 0x80, 0}, 8},
        {326, 7, {0x1B, 0x53, 0x02, 0, 0, 0, 0x00, 0}, 8},
        {401, 3, {0x1B, 0x53, 0x05, 0, 0x1A, 0, 0x80, 0}, 34},
        {401, 4, {0x1B, 0x53, 0x01, 0, 0x1A, 0, 0x80, 0}, 34},
        {401, 9, {0x1B, 0x53, 0x0A, 0, 0, 0, 0x80, 0}, 8},
        {401, 6, {0x1B, 0x44, 0x04, 0, 0, 0, 0x80, 0}, 8},
        {402, 3, {0x1B, 0x53, 0x05, 0, 0x1A, 0, 0x80, 0}, 34},
        {402, 4, {0x1B, 0x53, 0x01, 0, 0x23, 0, 0x80, 0}, 43},
        {402, 9, {0x1B, 0x53, 0x0A, 0, 0, 0, 0x80, 0}, 8},
        {402, 1, {0x1B, 0x53, 0x04, 0, 0, 0, 0x80, 0}, 8},
    };
    for (const Case &c : cases) {
        // Each case gets a fresh store and command, so no option set by an earlier case leaks into
        // the next.
        std::unique_ptr<FlatFileReader> store = usbStore(300, 2);
        std::unique_ptr<ICommand> cmd(ICommand::createCmdInstance(c.version, 1, 0));
        cmd->setConfigReader(store.get());
        int rc = -1;
        Bytes b = build(cmd.get(), c.id, &rc);
        ASSERT_EQ(0, rc) << c.version << "/" << c.id;
        EXPECT_EQ(c.length, b.size()) << c.version << "/" << c.id;
        EXPECT_EQ(c.header, head(b, 8)) << c.version << "/" << c.id;
    }
}

TEST(CommandHeaders, UnsupportedIdsAreRefused)
{
    struct Case {
        int version, id;
    };
    const Case cases[] = {{326, 8},  {326, 9},  {326, -1}, {401, 8},
                          {402, 10}, {500, 10}, {500, -1}, {600, 10}};
    for (const Case &c : cases) {
        std::unique_ptr<ICommand> cmd(ICommand::createCmdInstance(c.version, 1, 0));
        // out and len start as a non-null sentinel and 99, so the checks below show that
        // getCommand clears both on refusal. No store is attached, so refusal does not depend on
        // settings.
        unsigned char *out = reinterpret_cast<unsigned char *>(1);
        int len = 99;
        cmd->setCommandId(c.id);
        EXPECT_EQ(2, cmd->getCommand(&out, &len)) << c.version << "/" << c.id;
        EXPECT_EQ(0, len);
        EXPECT_EQ(nullptr, out);
    }
}

TEST(ScanSettingsBlock, Cmd326StartCarriesGeometryAndPadsOneBitWidth)
{
    // Colour depth 0 is black and white, which gives colour code 1 at byte 8 of the start block.
    std::unique_ptr<FlatFileReader> store = usbStore(300, 0);  // black-and-white
    // 25.4 mm is one inch, so at 300 dpi the left edge sits 300 pixels in, the value checked at
    // bytes 20..23. The width stays 215.9 mm, which is 2550 pixels.
    store->SetDoubleOption("CURRENTTLX", 25.4);                // 300 px offset
    store->SetDoubleOption("CURRENTBRX", 25.4 + 215.9);
    // Raises the flatbed limit to 10 inches, beyond the 9.5-inch right edge set just above.
    store->SetDoubleOption("FLATBEDWIDTHLIMIT", 10.0);
    store->SetIntOption("CONTENTTYPE", 2);
    store->SetIntOption("COMPRESSION", 1);
    store->SetIntOption("COMPRESSIONLEVEL", 60);
    std::unique_ptr<ICommand> cmd(ICommand::createCmdInstance(326, 1, 0));
    cmd->setConfigReader(store.get());
    takeSettings(cmd.get());
    // 2550 = 8.5 in × 300 dpi, before any padding.
    ASSERT_EQ(2550, cmd->getPixelPerLine());
    Bytes b = build(cmd.get(), 4);
    ASSERT_EQ(32u, b.size());
    EXPECT_EQ(1, b[8]);  // colour code 1
    EXPECT_EQ(1, b[9]);
    EXPECT_EQ(60, b[10]);
    EXPECT_EQ(2, b[11]);  // filter for content type 2
    // One-bit lines are padded from 2550 to 2552 pixels, the next multiple of 8; 2552 is 0x09F8,
    // stored little-endian.
    EXPECT_EQ(Bytes({0xF8, 0x09, 0x00, 0x00}), Bytes(b.begin() + 12, b.begin() + 16));  // 2552
    // 3300 = 11 in × 300 dpi of height.
    EXPECT_EQ(3300u, le32(b, 16));
    EXPECT_EQ(300u, le32(b, 20));
    EXPECT_EQ(0u, le32(b, 24));
    // Horizontal and vertical resolution, each 300 as a 16-bit little-endian 0x012C.
    EXPECT_EQ(Bytes({0x2C, 0x01, 0x2C, 0x01}), Bytes(b.begin() + 28, b.begin() + 32));
}

TEST(ScanSettingsBlock, GettersFollowTheirOptionTables)
{
    std::unique_ptr<ICommand> cmd(ICommand::createCmdInstance(326, 1, 0));
    // With no store the getters report these defaults.
    EXPECT_EQ(3, cmd->getFilter());  // defaults without a store
    EXPECT_EQ(3, cmd->getColorDepth());
    EXPECT_EQ(0, cmd->getSource());
    FlatFileReader store;
    cmd->setConfigReader(&store);
    struct Case {
        int preview, content, filter;
    };
    // Preview wins, so any preview gives filter 4. Otherwise content types 0, 2 and 1 give 1, 2
    // and 3, and an unlisted type such as 7 falls back to 3.
    for (const Case &c :
         {Case{1, 0, 4}, Case{0, 0, 1}, Case{0, 2, 2}, Case{0, 1, 3}, Case{0, 7, 3}}) {
        store.SetIntOption("PREVIEW", c.preview);
        store.SetIntOption("CONTENTTYPE", c.content);
        takeSettings(cmd.get());
        EXPECT_EQ(c.filter, cmd->getFilter()) << c.preview << "/" << c.content;
    }
    struct Depth {
        int depth, connection, code;
    };
    // Depths 0 and 1 give codes 1 and 2, and depth 2 on connection 0 gives 3. An unlisted depth
    // such as 5 falls back by connection: 2 on connection 1 and 3 on connection 0.
    for (const Depth &d :
         {Depth{0, 1, 1}, Depth{1, 1, 2}, Depth{2, 0, 3}, Depth{5, 1, 2}, Depth{5, 0, 3}}) {
        store.SetIntOption("COLORDEPTH", d.depth);
        store.SetIntOption("CONNECTION", d.connection);
        takeSettings(cmd.get());
        EXPECT_EQ(d.code, cmd->getColorDepth()) << d.depth << "/" << d.connection;
    }
    struct Source {
        int local, scanSource, multipage, code;
    };
    // With the command local, flatbed gives 1, ADF multipage gives 3 and ADF single page gives 4;
    // a non-local command gives 0 whatever the source.
    for (const Source &s :
         {Source{1, 0, 1, 1}, Source{1, 1, 1, 3}, Source{1, 1, 0, 4}, Source{0, 1, 1, 0}}) {
        // setLocal overrides the value given to the factory, so one command object covers both
        // sides.
        cmd->setLocal(s.local);
        store.SetIntOption("SCAN_SOURCE", s.scanSource);
        store.SetIntOption("USB_MULTIPAGE_FLAG", s.multipage);
        takeSettings(cmd.get());
        EXPECT_EQ(s.code, cmd->getSource()) << s.local << "/" << s.scanSource << "/" << s.multipage;
    }
}

TEST(ScanSettingsBlock, Cmd401AndCmd402AppendSourceAndImagingOptions)
{
    std::unique_ptr<FlatFileReader> store = usbStore(300, 1);
    store->SetIntOption("SCAN_SOURCE", 1);
    store->SetIntOption("USB_MULTIPAGE_FLAG", 1);
    store->SetDoubleOption("ADFWIDTHLIMIT", 8.5);
    std::unique_ptr<ICommand> c401(ICommand::createCmdInstance(401, 1, 0));
    c401->setConfigReader(store.get());
    // The 401 start grows to 34 bytes. Byte 32 carries source code 3 for the local ADF multipage
    // setting, and byte 33 stays 0.
    Bytes b = build(c401.get(), 4);
    ASSERT_EQ(34u, b.size());
    EXPECT_EQ(3, b[32]);
    EXPECT_EQ(0, b[33]);

    std::unique_ptr<ICommand> c402(ICommand::createCmdInstance(402, 1, 0));
    c402->setConfigReader(store.get());
    // The 402 lock is 34 bytes, with length field 0x1A (26) and the same source byte at 32.
    Bytes lock = build(c402.get(), 3);
    ASSERT_EQ(34u, lock.size());
    EXPECT_EQ(0x1A, lock[4]);
    EXPECT_EQ(3, lock[32]);

    // These options are set once and apply to every 402 start built in the loop below.
    store->SetIntOption("MIRRORIMAGE", 1);
    store->SetIntOption("NEGATIVEIMAGE", 1);
    store->SetIntOption("BKGREMOVAL", 2);
    store->SetIntOption("COLORDROPOUTTHRESHOLD", 128);
    struct Case {
        int depth, dropout;
        Bytes bytes36to40;
    };
    // With threshold 128 (0x80) on depths 0 and 1, dropout 1, 2 and 3 put 0x80 at start bytes 37,
    // 38 and 39. Dropout 5 puts it nowhere, dropout 0 gives a different pattern, and depth 2
    // zeroes all five bytes.
    const Case cases[] = {
        {1, 2, {0x01, 0x00, 0x80, 0x00, 0x80}}, {1, 1, {0x01, 0x80, 0x00, 0x00, 0x80}},
        {0, 3, {0x01, 0x00, 0x00, 0x80, 0x80}}, {1, 5, {0x01, 0x00, 0x00, 0x00, 0x80}},
        {1, 0, {0x00, 0xFF, 0xFF, 0xFF, 0xFE}}, {2, 2, {0x00, 0x00, 0x00, 0x00, 0x00}},
    };
    for (const Case &c : cases) {
        store->SetIntOption("COLORDEPTH", c.depth);
        store->SetIntOption("COLORDROPOUT", c.dropout);
        // The same c402 command is rebuilt each round and picks up the changed depth and dropout
        // through build's settings refresh.
        Bytes start = build(c402.get(), 4);
        // 43 = 8 plus the 0x23 (35) at byte 4.
        ASSERT_EQ(43u, start.size());
        EXPECT_EQ(0x23, start[4]);
        // Bytes 30..31 hold 300 dpi as 0x012C.
        EXPECT_EQ(Bytes({0x2C, 0x01}), Bytes(start.begin() + 30, start.begin() + 32));
        EXPECT_EQ(3, start[34]);
        EXPECT_EQ(1, start[35]);
        EXPECT_EQ(c.bytes36to40, Bytes(start.begin() + 36, start.begin() + 41))
            << c.depth << "/" << c.dropout;
        EXPECT_EQ(1, start[41]);
        EXPECT_EQ(2, start[42]);
    }
}

TEST(NpaWrapping, FramesCommandsWithPaddingAndTrailer)
{
    std::unique_ptr<ICommand> cmd(ICommand::createCmdInstance(326, 1, 0));
    // With NPA on, every later getCommand returns the wrapped form.
    cmd->setNpa(1);
    Bytes status = build(cmd.get(), 1);
    // The 8-byte status command sits at offset 12, behind a 12-byte prefix, and is followed by an
    // 8-byte trailer. That makes 12 + 8 + 8 = 28 bytes, and byte 2 holds 28 - 3 = 25 (0x19).
    const Bytes expected = {0xA5, 0x00, 0x19, 0x10, 0x01, 0x83, 0xAA, 0xBB, 0xCC, 0xDD,
                            0x02, 0x00, 0x1B, 0x53, 0x04, 0x00, 0x00, 0x00, 0x80, 0x00,
                            0xAA, 0xBB, 0xCC, 0xDD, 0xAA, 0xBB, 0xCC, 0xDD};
    EXPECT_EQ(expected, status);

    // The 34-byte lock needs 2 pad bytes to reach a multiple of 4. They go at bytes 12..13, ahead
    // of the command, so the total is 12 + 2 + 34 + 8 = 56, byte 2 is 53 and byte 11 records the
    // pad count 2.
    Bytes lock = build(cmd.get(), 3);  // 34-byte lock command
    ASSERT_EQ(56u, lock.size());
    EXPECT_EQ(0x00, lock[1]);
    EXPECT_EQ(53, lock[2]);
    EXPECT_EQ(2, lock[11]);
    EXPECT_EQ(Bytes({0, 0}), Bytes(lock.begin() + 12, lock.begin() + 14));
    EXPECT_EQ(Bytes({0x1B, 0x53, 0x05}), Bytes(lock.begin() + 14, lock.begin() + 17));
    EXPECT_EQ(Bytes({0xAA, 0xBB, 0xCC, 0xDD, 0xAA, 0xBB, 0xCC, 0xDD}),
              Bytes(lock.begin() + 48, lock.end()));

    std::unique_ptr<ICommand> c401(ICommand::createCmdInstance(401, 1, 0));
    // Any nonzero value turns NPA on and is reported back as 1.
    c401->setNpa(5);
    EXPECT_EQ(1, c401->getNpa());
    Bytes query = build(c401.get(), 9);
    ASSERT_EQ(28u, query.size());
    EXPECT_EQ(Bytes({0x1B, 0x53, 0x0A, 0, 0, 0, 0x80, 0}),
              Bytes(query.begin() + 12, query.begin() + 20));

    struct Pad {
        int len, pad, total;
    };
    // Total = 12-byte prefix + padding to a multiple of 4 + 8-byte trailer. Length 1 gets 3 pad
    // bytes (12+1+3+8 = 24), length 7 gets 1 (28), and lengths 0 and 12 need none (20 and 32).
    for (const Pad &p :
         {Pad{0, 0, 20}, Pad{1, 3, 24}, Pad{5, 3, 28}, Pad{7, 1, 28}, Pad{12, 0, 32}}) {
        // One extra byte keeps the input vector non-empty, so data() points at storage even when
        // the length is 0.
        std::vector<unsigned char> in(p.len + 1, 0x42);
        unsigned char *out = nullptr;
        int len = p.len;
        // addNPA reads the plain length from len, replaces it with the wrapped length and
        // allocates out, which the test frees.
        ASSERT_EQ(0, cmd->addNPA(&out, in.data(), &len));
        EXPECT_EQ(p.total, len) << p.len;
        EXPECT_EQ(p.pad, out[11]) << p.len;
        EXPECT_EQ((p.total - 3) & 0xFF, out[2]) << p.len;
        free(out);
    }
}

TEST(ScanLock, Cmd500LockBlockCarriesTheSettings)
{
    std::unique_ptr<FlatFileReader> store = usbStore(300, 2);
    store->SetIntOption("BRIGHTNESS", 5);
    store->SetIntOption("CONTRAST", 2);
    std::unique_ptr<ICommand> cmd(ICommand::createCmdInstance(500, 1, 0));
    cmd->setConfigReader(store.get());
    Bytes b = build(cmd.get(), 3);
    // 55 bytes = 8-byte header plus the 0x2F (47) data length at byte 4.
    ASSERT_EQ(55u, b.size());
    EXPECT_EQ(Bytes({0x1B, 0x53, 0x05, 0x00, 0x2F, 0x00, 0x80, 0x00}), head(b, 8));
    Bytes block(b.begin() + 8, b.end());
    EXPECT_EQ(3, block[0]);
    // Width 0x09F6 is 2550 pixels, 8.5 in at 300 dpi and unpadded for colour depth 2; height
    // 0x0CE4 is 3300.
    EXPECT_EQ(Bytes({0xF6, 0x09, 0, 0}), Bytes(block.begin() + 4, block.begin() + 8));
    EXPECT_EQ(Bytes({0xE4, 0x0C, 0, 0}), Bytes(block.begin() + 8, block.begin() + 12));
    EXPECT_EQ(Bytes({0x2C, 0x01, 0x2C, 0x01}), Bytes(block.begin() + 20, block.begin() + 24));
    EXPECT_EQ(1, block[24]);
    EXPECT_EQ(9, block[37]);
    EXPECT_EQ(2, block[38]);
    EXPECT_EQ(3, block[40]);
    // The last six bytes stay zero when no panel settings have been taken.
    EXPECT_EQ(Bytes(6, 0), Bytes(block.begin() + 41, block.end()));

    // Commands without a handler carry no data.
    Bytes status = build(cmd.get(), 8);
    EXPECT_EQ(Bytes({0x1B, 0x53, 0x0B, 0, 0, 0, 0x80, 0}), status);
}

TEST(ScanLock, Cmd500CompressionAndBackgroundRemovalTables)
{
    struct Comp {
        int boxKind, dpi, depth, compression, level;
    };
    // Only box kind 1 at 1200 dpi and depth 1 turns compression on, with level 75. Box kind 1 at
    // 75 dpi and depth 0 keeps compression 0 but still sends level 75, and the other rows send 0
    // and 0.
    const Comp comps[] = {
        {1, 1200, 1, 1, 75}, {1, 75, 0, 0, 75}, {1, 600, 1, 0, 0}, {0, 1200, 1, 0, 0}};
    for (const Comp &c : comps) {
        std::unique_ptr<FlatFileReader> store = usbStore(c.dpi, c.depth);
        std::unique_ptr<ICommand> cmd(ICommand::createCmdInstance(500, 1, c.boxKind));
        cmd->setConfigReader(store.get());
        Bytes b = build(cmd.get(), 3);
        ASSERT_EQ(55u, b.size());
        // Block byte 1 holds compression and block byte 2 its level, read here at 8 plus the block
        // offset.
        EXPECT_EQ(c.compression, b[8 + 1]) << c.boxKind << "/" << c.dpi;
        EXPECT_EQ(c.level, b[8 + 2]) << c.boxKind << "/" << c.dpi;
    }
    struct Bkg {
        int boxKind, value, flag, level;
    };
    // On box kind 0, a nonzero BKGREMOVAL sets the flag and is sent as its low byte, so -2 becomes
    // 0xFE. On box kind 1, 0 gives flag 0 and level 1, 1 gives flag 1 and level 0, and 4 is sent
    // as 4.
    const Bkg bkgs[] = {{0, -2, 1, 0xFE}, {0, 0, 0, 0}, {0, 3, 1, 3},
                        {1, 0, 0, 1},     {1, 1, 1, 0}, {1, 4, 1, 4}};
    for (const Bkg &k : bkgs) {
        std::unique_ptr<FlatFileReader> store = usbStore(300, 2);
        store->SetIntOption("BKGREMOVAL", k.value);
        std::unique_ptr<ICommand> cmd(ICommand::createCmdInstance(500, 1, k.boxKind));
        cmd->setConfigReader(store.get());
        Bytes b = build(cmd.get(), 3);
        ASSERT_EQ(55u, b.size());
        EXPECT_EQ(k.flag, b[8 + 33]) << k.boxKind << "/" << k.value;
        EXPECT_EQ(k.level, b[8 + 34]) << k.boxKind << "/" << k.value;
    }
}

TEST(ScanLock, PanelScanParametersOverrideTheLockBlock)
{
    struct Dpi {
        unsigned char p0;
        int dpi;
    };
    // Byte 0 of the panel parameters picks the resolution; 0x00 gives 150, the same as 0x0B.
    for (const Dpi &d :
         {Dpi{0x13, 300}, Dpi{0x0B, 150}, Dpi{0x01, 75}, Dpi{0x05, 1200}, Dpi{0x00, 150}}) {
        FlatFileReader store;
        std::unique_ptr<ICommand> cmd(ICommand::createCmdInstance(500, 1, 0));
        cmd->setConfigReader(&store);
        // The panel reply is an 8-byte header followed by 33 parameter bytes, read from offset 8.
        Bytes reply(8 + 33, 0);
        reply[8] = d.p0;
        // Nothing is held before a panel reply has been prepared.
        EXPECT_FALSE(cmd->takePanelSettings().has_value());
        cmd->prepareScanCommand(reply.data(), static_cast<int>(reply.size()), 1);
        const std::optional<PanelSettings> panel = cmd->takePanelSettings();
        ASSERT_TRUE(panel.has_value());
        EXPECT_EQ(d.dpi, panel->dpi) << int(d.p0);
        // takePanelSettings hands the settings out once and clears them, so a second call is
        // empty.
        EXPECT_FALSE(cmd->takePanelSettings().has_value()) << "handed out once";
    }

    std::unique_ptr<FlatFileReader> store = usbStore(600, 2);
    std::unique_ptr<ICommand> cmd(ICommand::createCmdInstance(500, 1, 0));
    cmd->setConfigReader(store.get());
    Bytes reply(8 + 33, 0);
    unsigned char *P = reply.data() + 8;
    P[0] = 0x03;  // 300 dpi
    P[4] = 2;     // grey
    P[7] = 0x11;  // brightness
    P[11] = 2;    // original size -> 6
    P[12] = 1;    // filter -> 2
    for (int k = 15; k <= 21; ++k)
        P[k] = static_cast<unsigned char>(0x40 + k);
    P[22] = 3;  // background removal level
    P[23] = 0x23;
    P[24] = 0x24;
    P[25] = 0x25;
    for (int k = 27; k <= 32; ++k)
        P[k] = static_cast<unsigned char>(0x50 + k);
    cmd->prepareScanCommand(reply.data(), static_cast<int>(reply.size()), 2);
    const std::optional<PanelSettings> panel = cmd->takePanelSettings();
    ASSERT_TRUE(panel.has_value());
    EXPECT_EQ(300, panel->dpi);
    EXPECT_EQ(6, panel->originalSize);
    EXPECT_EQ(1, panel->colorDepth);  // grey, as the options keep it
    // The panel values stay inside the command, and the store's CURRENTDPI keeps its 600.
    EXPECT_EQ(600, store->GetIntOption("CURRENTDPI")) << "the options are the option code's";

    // This lock takes its values from the panel reply rather than from the store, even though
    // build refreshes settings from the store first.
    Bytes b = build(cmd.get(), 3);
    ASSERT_EQ(55u, b.size());
    Bytes block(b.begin() + 8, b.end());
    EXPECT_EQ(2, block[0]);
    EXPECT_EQ(2, block[3]);
    EXPECT_EQ(4, block[24]);  // ADF loaded
    // Panel bytes 15..21 are copied unchanged to block bytes 26..32.
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(0x40 + 15 + k, block[26 + k]);
    EXPECT_EQ(1, block[33]);
    EXPECT_EQ(3, block[34]);
    // Panel bytes 23, 7, 24 and 25 land at block bytes 36, 37, 38 and 39, in that order.
    EXPECT_EQ(0x23, block[36]);
    EXPECT_EQ(0x11, block[37]);
    EXPECT_EQ(0x24, block[38]);
    EXPECT_EQ(0x25, block[39]);
    // Panel bytes 27..32 fill block bytes 41..46.
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(0x50 + 27 + k, block[41 + k]);

    // A short reply (17 bytes) is read only as far as it goes.
    Bytes colour(17, 0);
    // The colour byte at panel offset 4 is index 12, inside the 17 bytes, and its value 3 maps to
    // colour depth 2.
    colour[8 + 4] = 3;
    cmd->prepareScanCommand(colour.data(), static_cast<int>(colour.size()), 0);
    EXPECT_EQ(2, cmd->takePanelSettings()->colorDepth);
}

TEST(QuorCommands, Cmd600HeadersAndJsonProfileStart)
{
    std::unique_ptr<FlatFileReader> store = usbStore(300, 2);
    std::unique_ptr<ICommand> cmd(ICommand::createCmdInstance(600, 1, 0));
    cmd->setConfigReader(store.get());
    struct Case {
        int id;
        Bytes header;
    };
    // Version 600 headers are 10 bytes: 1B 4E, the code, a 32-bit length, then 0x80 0x00. Id 3
    // returns 0 but gives ten zero bytes.
    const Case cases[] = {
        {0, {0x1B, 0x4E, 0x0F, 0, 0, 0, 0, 0, 0x80, 0}},
        {1, {0x1B, 0x4E, 0x04, 0, 0, 0, 0, 0, 0x80, 0}},
        {2, {0x1B, 0x4E, 0x03, 0, 0, 0, 0, 0, 0x80, 0}},
        {7, {0x1B, 0x4E, 0x02, 0, 0, 0, 0, 0, 0x80, 0}},
        {3, Bytes(10, 0)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.header, build(cmd.get(), c.id)) << c.id;

    char *profile = nullptr;
    // The profile is built separately from the same store and settings, so the start command can
    // be compared with it byte for byte.
    USBNetworkQuorProfileMaker maker;
    maker.MakeProfile(store.get(), settingsFromOptions(*store), false, &profile);
    ASSERT_NE(nullptr, profile);
    const std::string text(profile);
    // MakeProfile allocates the text, which is copied into a string before being freed.
    free(profile);
    ASSERT_FALSE(text.empty());

    Bytes start = build(cmd.get(), 4);
    // The start command is the 10-byte header followed by the profile text, with the text length
    // in bytes 4..7 and no terminating null sent.
    ASSERT_EQ(10 + text.size(), start.size());
    EXPECT_EQ(Bytes({0x1B, 0x4E, 0x01, 0x00}), head(start, 4));
    EXPECT_EQ(text.size(), le32(start, 4));
    EXPECT_EQ(Bytes({0x80, 0x00}), Bytes(start.begin() + 8, start.begin() + 10));
    EXPECT_EQ(text, std::string(start.begin() + 10, start.end()));
}

TEST(ImageRecords, EscDataSizeReadsOnlyCompleteHeaders)
{
    std::unique_ptr<ICommand> cmd(ICommand::createCmdInstance(326, 1, 0));
    unsigned char rec[] = {0x1B, 0x53, 0x02, 0x00, 0x10, 0x27, 0x00, 0x00};
    // Bytes 4..5 are the little-endian length: 0x10, 0x27 gives 0x2710, which is 10000.
    EXPECT_EQ(10000, cmd->getESCDataSize(rec, 8));
    EXPECT_EQ(-1, cmd->getESCDataSize(rec, 4));
    // Five bytes hold only the low byte of the length field, so no size is read.
    EXPECT_EQ(-1, cmd->getESCDataSize(rec, 5));  // length field incomplete
    EXPECT_EQ(-1, cmd->getESCDataSize(nullptr, 8));
    // With a different lead byte the data is not read as an ESC record, giving -1.
    rec[0] = 0x1C;
    EXPECT_EQ(-1, cmd->getESCDataSize(rec, 8));
}

TEST(ImageRecords, RemoveEscStripsHeadersAcrossRecords)
{
    std::unique_ptr<ICommand> cmd(ICommand::createCmdInstance(326, 1, 0));
    DataBuffer buffer;
    const unsigned char partial[] = {0x1B, 0x53, 0x02, 0x00, 0x05};
    buffer.SetRawData(partial, 5);
    // A header that has not fully arrived gives 0 and leaves the raw data in place for the next
    // delivery.
    EXPECT_EQ(0, cmd->removeESC(&buffer));
    EXPECT_EQ(5, buffer.GetRawDataSize());
    EXPECT_EQ(0, buffer.GetProcessedDataSize());

    // Two records (9-byte headers, length field = payload + 1) and the start
    // of a third one, delivered in one piece.
    buffer.Reset();
    Bytes data;
    // Each record is 9 header bytes, with the payload length plus 1 at byte 4, followed by the
    // payload.
    auto record = [&data](const Bytes &payload) {
        Bytes h = {0x1B, 0x53, 0x02, 0x00, static_cast<unsigned char>(payload.size() + 1),
                   0x00, 0,    0,    0};
        data.insert(data.end(), h.begin(), h.end());
        data.insert(data.end(), payload.begin(), payload.end());
    };
    record({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    record({21, 22, 23, 24, 25, 26, 27, 28, 29, 30});
    record({31, 32, 33, 34, 35, 36, 37, 38, 39, 40});
    // Cutting 4 bytes leaves the third record's header and 6 of its 10 payload bytes.
    data.resize(data.size() - 4);  // third record incomplete
    buffer.SetRawData(data.data(), static_cast<int>(data.size()));
    int rounds = 0;
    // removeESC returns 1 for each full record it strips, two here; the cap of ten rounds stops
    // the loop if it kept returning 1.
    while (cmd->removeESC(&buffer) == 1 && rounds < 10)
        ++rounds;
    EXPECT_EQ(2, rounds);
    Bytes out(64, 0);
    int n = buffer.GetProcessedData(out.data(), 64);
    out.resize(n);
    // 12 + 10 + 6 = 28 bytes: both full payloads and the part of the third that arrived, with no
    // header byte among them.
    EXPECT_EQ(Bytes({1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 21, 22,
                     23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36}),
              out);
    // The 4 payload bytes still owed to the third record are remembered across calls.
    EXPECT_EQ(4, cmd->getRemainingRecordBytes());
    // The rest of the third record arrives without a header.
    const unsigned char rest[] = {37, 38, 39, 40};
    buffer.SetRawData(rest, 4);
    // Because the count of owed bytes is known, the headerless 4 bytes pass straight to processed
    // data and the count drops to 0.
    EXPECT_EQ(0, cmd->removeESC(&buffer));
    EXPECT_EQ(4, buffer.GetProcessedDataSize());
    EXPECT_EQ(0, cmd->getRemainingRecordBytes());
}

// Every command of every command set, byte for byte, as it goes to the
// scanner for one store that sets each option the commands read (ids outside
// a set's table are refused with 2). The NPA form of each command is the
// plain command wrapped by addNPA.
TEST(CommandBytes, EveryVersionAndIdAsSentToTheScanner)
{
    // One store sets every option the commands read, so each command's bytes depend on set values
    // rather than defaults.
    FlatFileReader store;
    store.SetIntOption("CONNECTION", 1);
    store.SetIntOption("CURRENTDPI", 300);
    store.SetIntOption("COLORDEPTH", 1);
    store.SetIntOption("SCAN_SOURCE", 1);
    store.SetIntOption("USB_MULTIPAGE_FLAG", 1);
    store.SetIntOption("CONTENTTYPE", 2);
    store.SetIntOption("COMPRESSION", 1);
    store.SetIntOption("COMPRESSIONLEVEL", 60);
    store.SetIntOption("MIRRORIMAGE", 1);
    store.SetIntOption("NEGATIVEIMAGE", 1);
    store.SetIntOption("COLORDROPOUT", 2);
    store.SetIntOption("COLORDROPOUTTHRESHOLD", 128);
    store.SetIntOption("BKGREMOVAL", 3);
    store.SetIntOption("BRIGHTNESS", 5);
    store.SetIntOption("CONTRAST", 2);
    store.SetIntOption("DOCUMENTSOURCE", 3);
    store.SetDoubleOption("FLATBEDWIDTHLIMIT", 8.5);
    store.SetDoubleOption("ADFWIDTHLIMIT", 8.5);
    store.SetDoubleOption("CURRENTTLX", 10.0);
    store.SetDoubleOption("CURRENTTLY", 20.0);
    store.SetDoubleOption("CURRENTBRX", 110.0);
    store.SetDoubleOption("CURRENTBRY", 220.0);
    // The start command of the 600 set carries the JSON profile: it is
    // checked in QuorCommands and only in its NPA form here.
    struct Case {
        int version, id, rc;
        const char *hex;
    };
    // Hex of each command as getCommand returns it; an empty string with rc 2 marks a refused id.
    const Case cases[] = {
        {326, -1, 2, ""},
        {326, 0, 0, "1b530f0000000000"},
        {326, 1, 0, "1b53040000008000"},
        {326, 2, 0, "1b53030000008000"},
        {326, 3, 0, "1b5305001800800002013c029d0400003a09000076000000ec0000002c012c010000"},
        {326, 4, 0, "1b5301001800800002013c029d0400003a09000076000000ec0000002c012c01"},
        {326, 5, 0, "1b53060000008000"},
        {326, 6, 0, "1b44040000008000"},
        {326, 7, 0, "1b53020000000000"},
        {326, 8, 2, ""},
        {326, 9, 2, ""},
        {326, 10, 2, ""},
        {401, -1, 2, ""},
        {401, 0, 0, "1b530f0000000000"},
        {401, 1, 0, "1b53040000008000"},
        {401, 2, 0, "1b53030000008000"},
        {401, 3, 0, "1b5305001a00800002013c029d0400003a09000076000000ec0000002c012c010300"},
        {401, 4, 0, "1b5301001a00800002013c029d0400003a09000076000000ec0000002c012c010300"},
        {401, 5, 0, "1b53060000008000"},
        {401, 6, 0, "1b44040000008000"},
        {401, 7, 0, "1b53020000000000"},
        {401, 8, 2, ""},
        {401, 9, 0, "1b530a0000008000"},
        {401, 10, 2, ""},
        {402, -1, 2, ""},
        {402, 0, 0, "1b530f0000000000"},
        {402, 1, 0, "1b53040000008000"},
        {402, 2, 0, "1b53030000008000"},
        {402, 3, 0, "1b5305001a00800002013c029d0400003a09000076000000ec0000002c012c010300"},
        {402, 4, 0,
         "1b5301002300800002013c029d0400003a09000076000000ec0000002c012c010300030101008000800103"},
        {402, 5, 0, "1b53060000008000"},
        {402, 6, 0, "1b44040000008000"},
        {402, 7, 0, "1b53020000000000"},
        {402, 8, 2, ""},
        {402, 9, 0, "1b530a0000008000"},
        {402, 10, 2, ""},
        {500, -1, 2, ""},
        {500, 0, 0, "1b530f0000000000"},
        {500, 1, 0, "1b53040000008000"},
        {500, 2, 0, "1b53030000008000"},
        {500, 3, 0,
         "1b5305002f008000020000029d0400003a09000076000000ec0000002c012c010400000000000000000103000"
         "009020803000000000000"},
        {500, 4, 0, "1b53010000008000"},
        {500, 5, 0, "1b53060000008000"},
        {500, 6, 0, "1b44040000008000"},
        {500, 7, 0, "1b53020000000000"},
        {500, 8, 0, "1b530b0000008000"},
        {500, 9, 0, "1b530a0000008000"},
        {500, 10, 2, ""},
        {600, -1, 2, ""},
        {600, 0, 0, "1b4e0f00000000008000"},
        {600, 1, 0, "1b4e0400000000008000"},
        {600, 2, 0, "1b4e0300000000008000"},
        {600, 3, 0, "00000000000000000000"},
        {600, 5, 0, "00000000000000000000"},
        {600, 6, 0, "00000000000000000000"},
        {600, 7, 0, "1b4e0200000000008000"},
        {600, 8, 0, "00000000000000000000"},
        {600, 9, 0, "00000000000000000000"},
        {600, 10, 2, ""},
    };
    // Converts two hex digits per byte into Bytes; an empty string gives the empty vector expected
    // for a refused id.
    auto fromHex = [](const char *hex) {
        Bytes b;
        // The loop stops at the terminating null, and also when a lone digit is left.
        for (const char *p = hex; p[0] != '\0' && p[1] != '\0'; p += 2)
            b.push_back(static_cast<unsigned char>(std::stoi(std::string(p, 2), nullptr, 16)));
        return b;
    };
    for (const Case &c : cases) {
        std::unique_ptr<ICommand> cmd(ICommand::createCmdInstance(c.version, 1, 0));
        cmd->setConfigReader(&store);
        int rc = -1;
        EXPECT_EQ(fromHex(c.hex), build(cmd.get(), c.id, &rc)) << c.version << "/" << c.id;
        EXPECT_EQ(c.rc, rc) << c.version << "/" << c.id;
    }
    // Second pass: for every version and every id from -1 to 10, the NPA form must equal addNPA
    // applied to the plain bytes, and a refused id must stay refused with no bytes once NPA is on.
    for (int version : {326, 401, 402, 500, 600}) {
        for (int id = -1; id <= 10; ++id) {
            std::unique_ptr<ICommand> cmd(ICommand::createCmdInstance(version, 1, 0));
            cmd->setConfigReader(&store);
            int rc = -1;
            Bytes plain = build(cmd.get(), id, &rc);
            // The same command object is used, so the two builds differ only in the NPA setting.
            cmd->setNpa(1);
            int npaRc = -1;
            Bytes wrapped = build(cmd.get(), id, &npaRc);
            EXPECT_EQ(rc, npaRc) << version << "/" << id;
            if (rc != 0) {
                EXPECT_TRUE(wrapped.empty()) << version << "/" << id;
                continue;
            }
            unsigned char *expected = nullptr;
            int len = static_cast<int>(plain.size());
            // addNPA is called directly, and its result is the reference the wrapped build must
            // match.
            ASSERT_EQ(0, cmd->addNPA(&expected, plain.data(), &len));
            EXPECT_EQ(Bytes(expected, expected + len), wrapped) << version << "/" << id;
            free(expected);
        }
    }
}
