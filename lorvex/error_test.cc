/*
 * Pins down what callers may rely on in an error value: its text, what the queries find through a
 * chain of causes, and when its trace is taken. Most checks build an error, wrap it and question
 * the outermost one, so that the answer has to come from the chain and not from the wording. Steps
 * are opened as scoped locals, because a trace depends on which of them are alive when the error
 * is made. The escaping table at the end runs each input through both escaping functions.
 */
#include "lorvex/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "lorvex/trace.h"

namespace lorvex {
namespace {

using Trace = std::vector<std::string>;

// The conditions and the system error's own operation and paths are found
// through wraps, whatever the texts say.
TEST(Error, ConditionsAndSystemPartsThroughWraps) {
  const Error syntax = Error::Syntax("yaml: line 3: did not find expected key", 3);
  const Error hinted = Error::Wrap(syntax.text() + "\n  a hint", syntax);
  EXPECT_TRUE(hinted.Is(Condition::kSyntax));
  // The wrap was given no condition, so its own is kNone; asking for kNone still answers false.
  EXPECT_FALSE(hinted.Is(Condition::kNone));
  EXPECT_FALSE(hinted.Is(Condition::kEditorExit));
  EXPECT_EQ(hinted.SyntaxLine(), 3u);
  // A text that merely reads like one is none.
  EXPECT_EQ(Error::New("yaml: line 3: x").SyntaxLine(), 0u);
  EXPECT_FALSE(
      Error::New("bad exit code on vim: 1, state: exit status 1").Is(Condition::kEditorExit));
  EXPECT_TRUE(
      Error::Wrap("outer", Error::New("x", Condition::kEditsKept)).Is(Condition::kEditsKept));

  const Error open = Error::Wrap("w", Error::FromErrno("open", "./t\n.yaml", ENOENT));
  EXPECT_TRUE(open.IsSystem("open", "./t\n.yaml", ENOENT));
  EXPECT_FALSE(open.IsSystem("open", "./t\\n.yaml", ENOENT));  // the escaped text is no path
  EXPECT_FALSE(open.IsSystem("read", "./t\n.yaml", ENOENT));
  EXPECT_FALSE(open.IsSystem("open", "./t\n.yaml", EACCES));

  // Either path may match: "/x" is found only through the second one, "/tmp/e-1" only through the
  // first.
  const Error rename = Error::FromErrno2("rename", "/tmp/e-1/a", "/x/a", EXDEV);
  for (const char* dir : {"/tmp/e-1", "/tmp/e-1/", "/x", "/tmp/e-1/a"}) {
    EXPECT_TRUE(rename.IsAboutPathIn(dir)) << dir;
  }
  // "/tmp/e-" does lead the first path, but a "1" follows it where a slash must stand. The empty
  // name needs a refusal of its own: a slash follows it in "/tmp/e-1/a", so the prefix rule alone
  // would accept it.
  for (const char* dir : {"/tmp/e-", "/tmp/e-10", "", "/y"}) {
    EXPECT_FALSE(rename.IsAboutPathIn(dir)) << dir;
  }
  // The text names the directory, but New records no path to compare.
  EXPECT_FALSE(Error::New("open /tmp/e-1/a: gone").IsAboutPathIn("/tmp/e-1"));
}

TEST(Error, TextsAndIs) {
  const Error enoent = Error::FromErrno("open", "./todo.yaml", ENOENT);
  const Error plain = Error::New("illegal TS");
  struct Case {
    const char* name;
    Error err;
    std::string text;
    std::vector<int> is;      // errnos Is accepts
    std::vector<int> is_not;  // errnos Is refuses
  };
  // Each row refuses errno 0, which is also what Rep holds for an error that is no system error,
  // so comparing numbers alone would accept it. Wrapping an ok error gives a real error ("alone"),
  // so callers must test for failure before they wrap.
  const Case cases[] = {
      {"ok", Error(), "", {}, {0, ENOENT}},
      {"new", plain, "illegal TS", {}, {0, ENOENT, EACCES}},
      {"errno", enoent, "open ./todo.yaml: no such file or directory", {ENOENT}, {0, EACCES}},
      {"errno2",
       Error::FromErrno2("rename", "a/.t1", "a/t", EXDEV),
       "rename a/.t1 a/t: invalid cross-device link",
       {EXDEV},
       {0, ENOENT}},
      {"errno access",
       Error::FromErrno("open", "x", EACCES),
       "open x: permission denied",
       {EACCES},
       {0, ENOENT}},
      {"wrap",
       Error::Wrap("failed verifying file t: " + enoent.text(), enoent),
       "failed verifying file t: open ./todo.yaml: no such file or directory",
       {ENOENT},
       {0, EACCES}},
      {"two wraps",
       Error::Wrap("outer", Error::Wrap("inner", enoent)),
       "outer",
       {ENOENT},
       {0, EACCES}},
      {"wrap of no system error", Error::Wrap("outer", plain), "outer", {}, {0, ENOENT}},
      {"wrap of nothing", Error::Wrap("alone", Error()), "alone", {}, {0, ENOENT}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.err.text(), c.text);
    // Ties ok() to an empty text, so a row for a failure without text would not fit this table.
    EXPECT_EQ(c.err.ok(), c.text.empty());
    for (int e : c.is) EXPECT_TRUE(c.err.Is(e)) << e;
    for (int e : c.is_not) EXPECT_FALSE(c.err.Is(e)) << e;
  }
}

TEST(Error, EscapesControlsInPaths) {
  EXPECT_EQ(Error::FromErrno("open", "a\nb\x1b[2J", ENOENT).text(),
            "open a\\nb\\e[2J: no such file or directory");
  EXPECT_EQ(Error::FromErrno2("rename", "x\ty", "z\r", ENOENT).text(),
            "rename x\\ty z\\r: no such file or directory");
}

TEST(Error, TraceIsTakenWhenMade) {
  Error outside = Error::New("outside");
  // Declared outside the steps' scopes, so that the traces are compared after both steps have
  // ended.
  Error inner, wrapped, sys;
  {
    Step display("display of", "lists");
    {
      Step reading("reading", "lists/.home.yaml.swp");
      inner = Error::New("yaml: line 1: control characters are not allowed");
      sys = Error::FromErrno("open", "lists/x", ENOENT);
    }
    // Wrapped further out, the error keeps the trace of where it arose.
    wrapped = Error::Wrap("outer: " + inner.text(), inner);
    // With no cause to take a trace from, the wrap records the steps open now; "reading" has
    // already ended.
    EXPECT_EQ(Error::Wrap("no cause", Error()).trace(), Trace{"display of lists"});
  }
  const Trace where = {"reading lists/.home.yaml.swp", "display of lists"};
  // Compares addresses, not contents: both errors must point to one vector.
  EXPECT_EQ(&inner.trace(), &sys.trace()) << "errors of one step share their trace";
  EXPECT_EQ(Error::New("after").trace(), Trace{});
  EXPECT_EQ(inner.trace(), where);
  EXPECT_EQ(sys.trace(), where);
  EXPECT_EQ(wrapped.trace(), where);
  EXPECT_EQ(outside.trace(), Trace{});
  EXPECT_EQ(Error().trace(), Trace{});
  EXPECT_EQ(CurrentSteps(), Trace{});
}

TEST(Step, Texts) {
  // An empty second part must leave no space after "display of".
  Step a("display of", "");
  Step b("merge of", "m.yaml into t.yaml");
  EXPECT_EQ(CurrentSteps(), (Trace{"merge of m.yaml into t.yaml", "display of"}));
}

TEST(EscapeControls, Table) {
  struct Case {
    std::string in, controls, message;
  };
  // Only the second column doubles backslashes. In the third, a line feed stays before two spaces
  // but is escaped before one space or at the end. The row with NUL passes its length, 8, because
  // a plain literal would end at the first byte. The bytes C2 A0 lie just past the C1 controls and
  // stay, as does a lone C2 at the end of the text, which has no second byte to examine.
  const Case cases[] = {
      {"lists/home.yaml", "lists/home.yaml", "lists/home.yaml"},
      {"caf\xc3\xa9 \\n back\\slash", "caf\xc3\xa9 \\\\n back\\\\slash",
       "caf\xc3\xa9 \\n back\\slash"},
      // A tab and a backslash followed by "t" print apart.
      {"a\tb", "a\\tb", "a\\tb"},
      {"a\\tb", "a\\\\tb", "a\\tb"},
      {"a\nb", "a\\nb", "a\\nb"},
      {"a\n  line 2", "a\\n  line 2", "a\n  line 2"},
      {"a\n 1", "a\\n 1", "a\\n 1"},
      {"end\n", "end\\n", "end\\n"},
      {std::string("\0\a\b\t\v\f\r\x1b", 8), "\\0\\a\\b\\t\\v\\f\\r\\e",
       "\\0\\a\\b\\t\\v\\f\\r\\e"},
      {"\x01\x1f\x7f", "\\x01\\x1F\\x7F", "\\x01\\x1F\\x7F"},
      {"\xc2\x85\xc2\x9b[2J\xc2\xa0", "\\N\\x9B[2J\xc2\xa0", "\\N\\x9B[2J\xc2\xa0"},
      {"\xff\xc2", "\xff\xc2", "\xff\xc2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(EscapeControls(c.in), c.controls);
    EXPECT_EQ(EscapeMessage(c.in), c.message);
    EXPECT_EQ(EscapeMessage(c.controls), c.controls) << "a message escape adds nothing to a name";
  }
}

}  // namespace
}  // namespace lorvex
