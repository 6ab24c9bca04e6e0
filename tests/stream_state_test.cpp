// Opening, the section start, and reading in chunks with save and resume.
#include <gtest/gtest.h>

#include <cstring>

#include "finalform/filter_proc.h"
#include "tests/test_host.h"

using testhost::Calls;
using testhost::Hex;
using testhost::Session;

TEST(StreamOpen, FillsTheRecordAndNothingElseOfIt) {
  Session session({});
  // 64 bytes of 0xFF, so that a byte the open writes stands out from one it leaves alone.
  uint8_t record[64];
  std::memset(record, 0xFF, sizeof record);
  EXPECT_EQ(VwStreamOpen(session.local, 0, nullptr, record, session.proc), 0);
  // Two little-endian 32-bit values: 120, then 0x40250100, the value that VwStreamSection
  // announces through CharSet.
  const uint8_t head[8] = {120, 0, 0, 0, 0x00, 0x01, 0x25, 0x40};
  EXPECT_EQ(std::memcmp(record, head, sizeof head), 0);
  for (int i = 8; i < 12; ++i) EXPECT_EQ(record[i], 0xFF) << i;
  EXPECT_STREQ(reinterpret_cast<const char*>(record + 12), "IBM DCA/Final Form Text");
  // The name is 23 characters and a terminating zero, so it fills bytes 12 to 35, and 36 is the
  // first byte after it that must be untouched.
  for (size_t i = 36; i < sizeof record; ++i) EXPECT_EQ(record[i], 0xFF) << i;
  EXPECT_TRUE(session.file.log.empty());  // no byte of the document read
  EXPECT_TRUE(session.recorder.calls.empty());
}

TEST(StreamOpen, SetsTheOpeningValues) {
  Session session({});
  dcafft::ProcData& data = session.proc->data;
  // Junk goes in first: a 0 or 240 found afterwards must have been stored by Begin, and a field
  // still made of 0x5C bytes was left alone.
  std::memset(&data, 0x5C, sizeof data);
  session.Begin();
  EXPECT_EQ(data.tabCount, 0);
  for (int32_t stop : data.tabStops) EXPECT_EQ(stop, 0);
  EXPECT_EQ(data.lineHeight, 240);
  EXPECT_EQ(data.lineSpacing, 2);
  EXPECT_EQ(data.fontId, 0);
  EXPECT_EQ(data.fontSize, 24);
  EXPECT_EQ(data.alignment, 1);
  EXPECT_EQ(data.tabCtlPos, 0u);
  EXPECT_EQ(data.indentLevel, 0);
  EXPECT_EQ(data.attr2On, 0);
  EXPECT_EQ(data.attr4On, 0);
  EXPECT_EQ(data.attr12On, 0);
  // Kept: they are set at the start of every read, or by VwStreamTell.
  EXPECT_EQ(data.streamPos, 0x5C5C5C5Cu);
  EXPECT_EQ(data.leftIndent, 0x5C5C5C5C);
  EXPECT_EQ(data.scriptState, 0x5C5C);
}

TEST(StreamOpen, ClearsFortyStopsOfAnEarlierDocument) {
  std::string doc = "2B D2 7B 01 00";
  // The length byte counts itself, the type and the units as well as the list: 0x7B is 123, or 3 +
  // 40 * 3. Position 9 in each entry is column 8.
  for (int i = 0; i < 40; ++i) doc += " 03 00 09";
  Session session(Hex(doc));
  session.Begin();
  session.ReadAll();
  ASSERT_EQ(session.proc->data.tabCount, 40);
  VwStreamTell(session.local, session.proc);
  const uint32_t position = session.proc->data.streamPos;
  // A second Begin on the same instance clears the table but not streamPos, which VwGetData then
  // hands out in the first four bytes of the block.
  session.Begin();
  for (int32_t stop : session.proc->data.tabStops) EXPECT_EQ(stop, 0);
  uint8_t block[VW_PROC_DATA_SIZE];
  VwGetData(block, session.proc);
  uint32_t saved;
  std::memcpy(&saved, block, sizeof saved);
  EXPECT_EQ(saved, position);
}

TEST(StreamSection, AnnouncesTheSectionEachTime) {
  Session session({});
  EXPECT_EQ(VwStreamSection(session.local, session.proc), 0);
  EXPECT_EQ(VwStreamSection(session.local, session.proc), 0);
  EXPECT_EQ(session.recorder.calls, (Calls{"SectionStart(0,0,0)", "CharSet(0x40250100)",
                                     "SectionStart(0,0,0)", "CharSet(0x40250100)"}));
  EXPECT_TRUE(session.recorder.userValuesIntact);
}

// A resumed read announces what was in force at the resume point: the tab
// stops, attributes 2, 4 and 12, the font and the spacing.
TEST(Resume, AnnouncesTheStateInForceAtTheResumePoint) {
  const auto doc = Hex(
      "2B D2 09 01 00 01 00 0B 03 00 15"  // stops at columns 10 and 20
      "2B D1 02 8A 2B D4 04 0A 00 00 2B D4 02 72"  // attributes 2, 4, 12
      "2B D1 07 05 00 0B 00 78 00"  // font 11, size 20
      "2B D2 03 09 03 2B D2 04 15 01 E0"  // spacing 3 half lines, height 480
      "2B D2 04 0D 01 64 39"  // justified, indented: neither survives a read
      "C1 0D"
      "C2 05 C3");
  Session first(doc);
  // Answer 1 to the carrier return 0D ends the read there with status 0, so the resume point is
  // the C2 after it.
  first.recorder.breakAnswer = [](int) { return uint16_t{1}; };
  first.Begin();
  ASSERT_EQ(first.Read(), 0);
  VwStreamTell(first.local, first.proc);
  uint8_t block[VW_PROC_DATA_SIZE];
  // Junk rather than zeros, so that a byte VwGetData did not write would reach the later session
  // as junk.
  std::memset(block, 0xAB, sizeof block);
  VwGetData(block, first.proc);

  // A fresh session that shares only the block and the document with the first. Begin is not
  // called, since the open would reset the state just set; hence there is no SectionStart in the
  // calls either.
  Session later(doc);
  VwSetData(block, later.proc);
  ASSERT_EQ(VwStreamSeek(later.local, later.proc), 0);
  EXPECT_EQ(later.Read(), -1);
  // The 720 in Spacing is the height 480 times 3 half lines over 2; the leading 3 is sent for
  // default spacing as well. Special(1) comes from the byte 05.
  EXPECT_EQ(later.recorder.calls,
            (Calls{"Read", "Format(21,0,0,0)", "TabStop(4,46,32,1440)", "TabStop(3,0,32,2880)",
                   "Format(23,0,0,0)", "Format(13,0,0,0)", "Format(12,1,0,0)", "Format(8,2,1,0)",
                   "Format(8,4,1,0)", "Format(8,12,1,0)", "FontId(11)", "FontSize(20)",
                   "Spacing(3,720,0,0)", "Char(0xC2)", "Special(1)", "Char(0xC3)",
                   "Break(2,0)"}));
  EXPECT_EQ(later.proc->data.indentLevel, 1);  // carried over; only the indents start afresh
}

TEST(Resume, SeekFailureIsReported) {
  Session session(Hex("C1 0D C2"));
  session.file.failSeek = true;
  session.proc->data.streamPos = 2;
  EXPECT_EQ(VwStreamSeek(session.local, session.proc), -1);
}
