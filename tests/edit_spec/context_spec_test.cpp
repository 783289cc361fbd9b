// The context line editor and the bytes it takes: national characters go
// in like any other, while '\' and the two bytes that a complemented work
// file cannot carry (0xF5 would become its line end, 0xFF a NUL) are
// refused silently in both modes.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "session/session.h"
#include "ui/headless.h"
#include "ui/ui.h"

namespace {

class ContextSpec : public ::testing::Test {
 protected:
  std::array<char, kEditBufSize> buf{};

  void SetUp() override {
    HeadlessOptions o;
    o.extra_reads = 3;   // a message box would eat the F10; Esc ends then
    ui_headless_start(o);
    scr_init(0);
    scr_set_margins(0, 79);
    scr_clear();
  }

  // The rule editor's request on buf, started with text, run over keys.
  int run(const std::string &text, const std::string &keys) {
    std::memcpy(buf.data(), text.c_str(), text.size() + 1);
    EditRequest r;
    r.text = buf.data();
    r.capacity = static_cast<int>(buf.size());
    r.top = 6;
    r.left = 2;
    r.bottom = 8;
    r.right = 77;
    r.title = "Editing advice";
    r.mode_row = 0;
    r.mode_col = 21;
    EXPECT_EQ(ui_headless_push_keys(keys), 0) << keys;
    return context_edit(r);
  }
};

TEST_F(ContextSpec, BytesAWorkFileCannotCarryAreRefusedSilently) {
  struct Case {
    const char *keys;
    const char *want;   // the text afterwards, started from "abc"
  };
  const Case cases[] = {
      // Insert mode: the neighbours 0xF4 and 0xFE and e acute go in.
      {"<0x00F5><0x00FF>\\<0x00F4><0x00FE><0x0082><F10>", "\xF4\xFE\x82" "abc"},
      // Overtype mode: nothing is replaced by a refused byte.
      {"<Ins><0x00F5>X<0x00FF>Y<F10>", "XYc"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.keys);
    SetUp();
    // F10 comes back only when no message box took a key.
    EXPECT_EQ(run("abc", c.keys), key::F10);
    EXPECT_STREQ(buf.data(), c.want);
    EXPECT_EQ(ui_headless_keys_left(), 0u);
    EXPECT_EQ(ui_headless_beeps(), 0);
    EXPECT_EQ(ui_row_chars(6).substr(2, std::strlen(c.want) + 1), std::string(c.want) + " ");
  }
}

}  // namespace
