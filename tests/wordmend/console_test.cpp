// The console: line editor (echo, erasing, Ctrl+X, Ctrl+C confirmation, Esc,
// one-key answers, end of input) and the code page 437 conversion.  Each
// editor case runs in a child process with pipes for its stdin and stdout.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include "test_util.h"

namespace {

// The status is the child's exit code, or -1 when it did not end by a normal exit.
struct EditorRun {
  int status = -1;
  std::string out;  // echo, then "[result]" when the editor returned
};

EditorRun run_editor(const std::string &input, int max, bool upper = false) {
  int in[2], out[2];
  EXPECT_EQ(pipe(in), 0);
  EXPECT_EQ(pipe(out), 0);
  // Whatever stdout still buffers is copied into the child by fork, and a later flush there could
  // mix the test runner's own text into the captured output.
  std::fflush(stdout);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    // The child must drop its copy of in[1], or it would hold its own input open and never see the
    // end of it.
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    con_set_utf8(false);
    std::string line;
    if (upper)
      read_line_upper(line, max);
    else
      read_line(line, max);
    con_write("[" + line + "]");
    con_flush();
    // Leaves without running the exit handlers or stdio flushing inherited from the test runner,
    // which is why con_flush comes first.
    _exit(0);
  }
  close(in[0]);
  // Without this the read loop below would never get 0, since the parent itself would still hold a
  // writing end.
  close(out[1]);
  // All the input goes in before any output is read; this cannot block because each input is a few
  // bytes, far below what a pipe holds.
  EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(in[1]);
  EditorRun r;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) r.out.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int st;
  waitpid(pid, &st, 0);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

const std::string ask = "^C\nExit to operating system - are you sure? (y/n) ";

TEST(LineEditor, EditingKeys) {
  struct Case {
    const char *what;
    std::string input;
    int max;
    std::string out;
  };
  // In the two-cell case Ctrl+A echoes as "^A", so one backspace sends "\b \b" twice. The literal
  // "\x18" "cd" is split because c and d are hex digits and would otherwise join the escape.
  const Case cases[] = {
      {"backspace", "abc\bd\r", 79, "abc\b \bd\n[abd]"},
      {"Ctrl+X starts afresh", "ab\x18" "cd\r", 79, "ab#\nRe-enter? cd\n[cd]"},
      {"Ctrl+U starts afresh", "x\x15y\r", 79, "x#\nRe-enter? y\n[y]"},
      {"Ctrl+C then n", "ab\x03ncd\r", 79, "ab" + ask + "n\nRe-enter? abcd\n[abcd]"},
      {"Ctrl+C then another key", "ab\x03qc\r", 79, "ab" + ask + "n\nRe-enter? abc\n[abc]"},
      {"Esc then Ctrl+C is stored", std::string("\x1b\x03\r"), 79, "^C\n[\x03]"},
      {"Esc then Enter is stored", std::string("a\x1b\rb\r"), 79, "a^Mb\n[a\rb]"},
      {"two-cell echo erased as two", "a\x01\b\r", 79, "a^A\b \b\b \b\n[a]"},
      {"high byte echoed as two cells", "\xE9\r", 79, "^)\n[\xE9]"},
      {"line feed ends a line too", "ab\n", 79, "ab\n[ab]"},
      {"the limit ends the line", "abcdef", 3, "abc\n[abc]"},
      {"one-key answer", "qx", 1, "q\n[q]"},
      {"backspace at position 0 does nothing", "\bq", 1, "q\n[q]"},
      {"empty answer", "\r", 1, "\n[]"},
  };
  for (const Case &c : cases) {
    EditorRun r = run_editor(c.input, c.max);
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
  }
}

TEST(LineEditor, UpperCaseAnswers) {
  // The echo keeps the case typed; just the returned line is raised, and the byte 0xE9 stays as it
  // is.
  EXPECT_EQ(run_editor("n", 1, true).out, "n\n[N]");
  EXPECT_EQ(run_editor("abc\xE9\r", 9, true).out, "abc^)\n[ABC\xE9]");
}

TEST(LineEditor, CtrlCThenYesEndsAtOnce) {
  for (const char *yes : {"y", "Y"}) {
    // Neither "more" nor a bracketed result may appear, which shows that the editor did not
    // return.
    EditorRun r = run_editor(std::string("ab\x03") + yes + "more\r", 79);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "ab" + ask + "y");
  }
}

TEST(LineEditor, EndOfInputStopsWithoutLooping) {
  // Input ends on an empty line, inside a line, at the confirmation question and after Esc, when
  // the key to be stored is still due.
  for (const std::string &input : {std::string(""), std::string("ab"), std::string("ab\x03"), std::string("\x1b")}) {
    EditorRun r = run_editor(input, 79);
    EXPECT_EQ(r.status, 231) << input;
    EXPECT_NE(r.out.find("\n\nUnable to continue because of an error:\n " + std::string(MSG_END_OF_INPUT) + "\n\n"),
              std::string::npos)
        << r.out;
  }
}

TEST(ConsoleOutput, CodePage437ToUtf8) {
  EXPECT_EQ(cp437_to_utf8("\xC9\xCD\xBB\xBA\xC8\xBC"), "╔═╗║╚╝");
  EXPECT_EQ(cp437_to_utf8("plain \r\n"), "plain \r\n");
  // 0xFF becomes the no-break space U+00A0, which would look like a plain blank if it were not
  // written as an escape.
  EXPECT_EQ(cp437_to_utf8("\x82\xE1\xFA\xFF"), "é\u00DF\u00B7\u00A0");
}

}  // namespace
