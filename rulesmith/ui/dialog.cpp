// Message boxes and prompts: the two-line message box, the two-button
// question box (yes/no) and the one-line prompt box.  Each opens as a PopUp
// over the rectangle it covers, draws itself centred on the 80-column
// screen, runs its own key loop and writes the rectangle back cell for
// cell.  Help's entry points, which every widget's F1 reaches, are kept here
// too.
#include "ui/ui.h"

#include <cstring>
#include <string>
#include <string_view>

#include "pipeline/util.h"

namespace {

// ---------------------------------------------------------------------------
// Geometry
// ---------------------------------------------------------------------------

constexpr int kMsgTop = 9, kMsgBottom = 13;      // message box rows
constexpr int kAskTop = 9, kAskBottom = 14;      // question box rows
constexpr int kPromptTop = 9, kPromptBottom = 15;  // prompt box rows
constexpr int kBoxLeft = 2, kBoxRight = 77;      // all three: columns
constexpr int kTextLeft = 4, kTextRight = 75;    // output margins inside
constexpr int kCentre = 39;                      // dialog texts centre here
constexpr std::size_t kMaxLine = 79;             // longest text line shown

const char kContinue[] = "Press <Esc> to continue: ";

// One open dialog box on rows top..bottom, columns kBoxLeft..kBoxRight:
// the PopUp keeps what it covers; the inside is blanked in one letter and
// framed in another, and the margins stay inside the frame so long lines
// never run over it.
struct DialogBox {
  PopUp popup;   // the cells and output state put back at close

  DialogBox(int top, int bottom, char inside, char frame)
      : popup(top, kBoxLeft, bottom, kBoxRight) {
    scr_clear_rect(top, kBoxLeft, bottom, kBoxRight, inside);
    scr_box(top, kBoxLeft, bottom, kBoxRight, frame, kFrameDouble);
    scr_set_margins(kTextLeft, kTextRight);
  }
};

// Keeps the logical cursor and the output state across a help call: the
// viewer moves both, and the widget goes on where it stood.
class KeepAcrossHelp {
 public:
  KeepAcrossHelp() : out_(scr_save_output()) { scr_get_cursor(row_, col_); }
  ~KeepAcrossHelp() {
    scr_restore_output(out_);
    scr_goto(row_, col_);
  }
  KeepAcrossHelp(const KeepAcrossHelp &) = delete;
  KeepAcrossHelp &operator=(const KeepAcrossHelp &) = delete;

 private:
  OutputState out_;         // output state before help
  int row_ = 0, col_ = 0;   // logical cursor before help
};

// The viewer's entry points, installed by help/ at start-up; null: none.
HelpShowFn g_help_show = nullptr;
HelpTopicsFn g_help_topics = nullptr;

// Prints prefix + text on row, centred on the screen by the raw length of
// text.  The start never lies left of the text margin, so a long line is
// cut at the right margin instead of running over the frame.
void print_centred_line(int row, const char *prefix, std::string_view text) {
  if (text.size() > kMaxLine) text = text.substr(0, kMaxLine);
  int start = kCentre - static_cast<int>(text.size()) / 2;
  if (start < kTextLeft) start = kTextLeft;
  scr_goto(row, start);
  scr_printf("%s%s", prefix, std::string(text));
}

// A key as the question box compares it: a character folded to lower case,
// an extended key (low byte 0) as it is.
KeyCode answer_fold(KeyCode k) {
  unsigned low = k & 0xFFu;
  if (low == 0) return k;
  return fold_lower(static_cast<unsigned char>(low));
}

}  // namespace

// ===========================================================================
// Help
// ===========================================================================

void ui_set_help_hooks(HelpShowFn show, HelpTopicsFn topics) {
  g_help_show = show;
  g_help_topics = topics;
}

void help_show(const char *topic1, const char *topic2) {
  if (g_help_show) g_help_show(topic1, topic2);
}

int help_topics(const char *const *topics) { return g_help_topics ? g_help_topics(topics) : 0; }

// Shows help and puts back what the viewer may have moved: the logical
// cursor, the attribute, the margins and the mark-up flag.
void dlg_help(const char *topic1, const char *topic2) {
  KeepAcrossHelp keep;
  help_show(topic1 ? topic1 : "", topic2 ? topic2 : "");
}

// Shows help on a topic list and puts back what the viewer may have moved.
int dlg_help_topics(const char *const *topics) {
  KeepAcrossHelp keep;
  return help_topics(topics);
}

// Waits for a key with the visible cursor at the logical one; F1 shows the
// help topic "Reply" and waits again.
KeyCode kbd_get_reply() {
  for (;;) {
    KeyCode k = kbd_wait();
    if (k != key::F1) return k;
    dlg_help("Reply", "");
  }
}

// ===========================================================================
// Message box
// ===========================================================================

// Shows two lines in the message box and waits for any key but F1.
void dlg_message(const char *line1, const char *line2) {
  DialogBox box(kMsgTop, kMsgBottom, 'E', 'e');
  print_centred_line(10, "~E", line1 ? line1 : "");
  print_centred_line(11, "", line2 ? line2 : "");
  print_centred_line(12, "", kContinue);   // the cursor waits after it

  kbd_get_reply();

  box.popup.close();
  scr_hide_cursor();
}

// The message box as the shared utilities' message hook.
void dlg_install_hooks() { set_message_hook(dlg_message); }

// ===========================================================================
// Question box
// ===========================================================================

// Asks a question with two answer buttons; 1 for key1, 0 for key2 or Esc.
int dlg_two_button(KeyCode key1, KeyCode key2, const char *label1,
                   const char *label2, const char *message) {
  DialogBox box(kAskTop, kAskBottom, 'M', 'C');
  scr_button(key1, 13, 23, label1 ? label1 : "");
  scr_button(key2, 13, 55, label2 ? label2 : "");

  // Up to three lines separated by LF; one line alone goes in the middle.
  std::string_view msg = message ? message : "";
  std::size_t lf = msg.find('\n');
  if (lf == std::string_view::npos) {
    print_centred_line(11, "~M", msg);
  } else {
    for (int row = 10; row <= 12; ++row) {
      std::size_t end = msg.find('\n');
      print_centred_line(row, "~M", msg.substr(0, end));
      if (end == std::string_view::npos) break;
      msg.remove_prefix(end + 1);
    }
  }

  int result = 0;
  const KeyCode yes = answer_fold(key1), no = answer_fold(key2);
  for (;;) {
    scr_hide_cursor();
    int row = 0, col = 0;
    KeyCode k = kbd_get_event(row, col);
    if (k == key::F1) {
      dlg_help("Reply", "");
      continue;
    }
    KeyCode f = answer_fold(k);
    if (f == yes) { result = 1; break; }
    if (f == no || k == key::Esc) { result = 0; break; }
    scr_beep();
  }

  return result;   // the box closes here
}

// The yes/no question of every confirmation.
int dlg_yes_no(const char *message) {
  return dlg_two_button('Y', 'N', " ~mY~Mes ", " ~mN~Mo ", message);
}

// ===========================================================================
// Prompt box
// ===========================================================================

// Asks for one line of text in an edit field; 1 for Enter, 0 for Esc.
int dlg_prompt(const char *heading, const char *label, char *buffer, int width,
               int lowercase) {
  std::string_view head = heading ? heading : "";
  std::string_view head1 = head, head2;
  bool two_lines = false;
  if (std::size_t lf = head.find('\n'); lf != std::string_view::npos) {
    head1 = head.substr(0, lf);
    head2 = head.substr(lf + 1);
    two_lines = true;
  }
  const char *lab = label ? label : "";

  DialogBox box(kPromptTop, kPromptBottom, 'M', 'C');
  scr_button(key::Enter, 14, 20, "Enter: OK");
  scr_button(key::Esc, 14, 60, "Esc: CANCEL");
  print_centred_line(10, "~M", head1);
  if (two_lines) print_centred_line(11, "~M", head2);

  int start = kTextLeft;
  if (width < 10) start = kCentre - (static_cast<int>(std::strlen(lab)) + width) / 2;
  if (start < kTextLeft) start = kTextLeft;
  scr_set_attr(scr_attr_of('M'));
  scr_goto(12, start);
  scr_printf("%s? ", lab);
  int row = 12, col = start;
  scr_get_cursor(row, col);
  int ended = edit_field(12, col, col + width - 1, 'm', 0, buffer);
  if (ended == key::Enter && lowercase) {
    for (char *p = buffer; *p; ++p)
      *p = static_cast<char>(fold_lower(static_cast<unsigned char>(*p)));
  }

  box.popup.close();
  scr_hide_cursor();
  return ended == key::Enter ? 1 : 0;
}

// Empties buffer, then asks as dlg_prompt.
int dlg_prompt_empty(const char *heading, const char *label, char *buffer,
                     int width, int lowercase) {
  if (buffer) buffer[0] = '\0';
  return dlg_prompt(heading, label, buffer, width, lowercase);
}
