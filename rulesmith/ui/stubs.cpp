// Temporary bodies so the header links while the screen layer is written.
#include "ui/ui.h"

// Gives the keyboard, screen, window and headless functions bodies that do no work, so callers
// link and run with no visible effect. Functions with a result return a zero, false or empty one.
// No state is kept, so no call affects a later one. The curses reader takes 0 from kbd_alt_key as
// no Alt code, so Alt+x reaches its caller as Esc, then x.
KeyCode kbd_alt_key(char c) { return {}; }
char kbd_alt_char(KeyCode code) { return {}; }
std::string kbd_key_name(KeyCode code) { return {}; }
void scr_init(int force) {  }
void scr_restore_state(int restore_position) {  }
void scr_putc(int c) {  }
int scr_vprintf(const char *format, const PrintArg *args, std::size_t count) { return {}; }
void scr_print_at(int row, int col, const char *text) {  }
void scr_print_centred(int row, int centre_col, const char *text) {  }
int scr_markup_len(const char *text) { return {}; }
void scr_goto(int row, int col) {  }
// The references are not written, here or in the other getters of this kind, so a caller must set
// its variables before the call.
void scr_get_cursor(int &row, int &col) {  }
void scr_sync_cursor() {  }
void scr_hide_cursor() {  }
void scr_set_margins(int left, int right) {  }
void scr_get_margins(int &left, int &right) {  }
void scr_set_attr(std::uint8_t attr) {  }
std::uint8_t scr_get_attr() { return {}; }
std::uint8_t scr_attr_of(char letter) { return {}; }
char scr_letter_of(std::uint8_t attr) { return {}; }
void scr_set_markup(int on) {  }
int scr_get_markup() { return {}; }
void scr_use_mono_scheme() {  }
void scr_use_colour_scheme() {  }
int scr_mono_scheme() { return {}; }
void scr_beep() {  }
void scr_set_cursor_shape(int start, int end) {  }
void scr_get_cursor_shape(int &start, int &end) {  }
void scr_write_cell(int row, int col, std::uint8_t attr, unsigned char ch) {  }
std::uint16_t scr_read_cell(int row, int col) { return {}; }
void scr_write_char(unsigned char ch) {  }
void scr_clear_rect(int top, int left, int bottom, int right, char letter) {  }
void scr_clear_to(int col, char letter) {  }
void scr_clear() {  }
void scr_clear_original() {  }
void scr_clear_status() {  }
void scr_scroll_up(int lines, int top, int left, int bottom, int right, char letter) {  }
void scr_scroll_down(int lines, int top, int left, int bottom, int right, char letter) {  }
void scr_box(int top, int left, int bottom, int right, char letter, const char *frame) {  }
// The area is left as it came in, and win_restore does not read it, so the pair needs no matching
// order.
void win_save(int top, int left, int bottom, int right, SaveArea &area) {  }
void win_restore(int top, int left, int bottom, int right, const SaveArea &area) {  }
int scr_button(KeyCode key, int row, int centre_col, const char *label) { return {}; }
KeyCode kbd_read() { return {}; }
// Returns 0 at once without blocking, so a loop that repeats until it gets a nonzero code would
// spin.
KeyCode kbd_wait() { return {}; }
KeyCode kbd_get_event(int &row, int &col) { return {}; }
int ui_start(UiBackend which) { return {}; }
void ui_end() {  }
int ui_headless() { return {}; }
void ui_set_signal_message(const char *text) {  }
int ui_headless_push_keys(std::string_view script) { return {}; }
void ui_headless_push_key(KeyCode code) {  }
std::size_t ui_headless_keys_left() { return {}; }
int ui_headless_reads() { return {}; }
int ui_headless_beeps() { return {}; }
void ui_headless_cursor(int &row, int &col, int &visible) {  }
// Always reports failure, with codes and error left untouched, so an empty error does not mean the
// script was accepted.
bool kbd_parse_keys(std::string_view script, std::basic_string<KeyCode> &codes,
                    std::string &error) { return false; }
unsigned char ui_cell_char(int row, int col) { return {}; }
std::uint8_t ui_cell_attr(int row, int col) { return {}; }
char ui_cell_letter(int row, int col) { return {}; }
std::string ui_row_chars(int row) { return {}; }
std::string ui_row_text(int row) { return {}; }
std::string ui_row_letters(int row) { return {}; }
std::string ui_screen_dump() { return {}; }
char32_t cp437_to_unicode(unsigned char c) { return {}; }
// The result is 0, not negative, yet char_key still yields 0 for a character of 128 or above, and
// curses_read_key then ignores it and reads on.
int cp437_from_unicode(char32_t u) { return {}; }
void utf8_append(std::string &out, char32_t u) {  }
void ui_headless_start(const HeadlessOptions &opts) {}
