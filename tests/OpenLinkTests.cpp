// The link and folder launcher: what may be opened, that nothing of a link or path reaches a shell,
// and that no child is left behind as a zombie.
#include "platform/OpenLink.h"
#include "support/FakeXdgOpen.h"

#include <gtest/gtest.h>

#if ! defined (_WIN32)
 #include <cstdlib>
#endif

namespace
{
using namespace torvelin;

using test::RecordingOpener;

TEST (OpenLink, OnlyWellFormedHttpsLinksReachTheOpener)
{
    // While the recorder lives, whatever openLink or openFolder would open lands in
    // recorder.opened, in order, so the tests can count and compare it.
    RecordingOpener recorder;
    struct Case { const char* link; bool opens; };
    // The scheme matches in either case, shell characters such as $(x) are allowed in the query,
    // and blanks, tabs and line breaks are refused wherever they stand. A leading blank is not
    // trimmed away, and a bare scheme without a host is refused.
    for (const auto& c : { Case { "https://example.invalid/news", true },
                           Case { "HTTPS://example.invalid/a?b=c&d=$(x)", true },
                           Case { "http://example.invalid/", false },
                           Case { "", false },
                           Case { "https://", false },
                           Case { "https://example.invalid/a b", false },
                           Case { "https://example.invalid/a\nb", false },
                           Case { "https://example.invalid/a\tb", false },
                           Case { "ftp://example.invalid/", false },
                           Case { " https://example.invalid/", false },
                           Case { "javascript:alert(1)", false } })
    {
        recorder.opened.clear();
        EXPECT_EQ (platform::openLink (juce::String::fromUTF8 (c.link)), c.opens) << c.link;
        // Checked beside the return value, so that a link reported as refused cannot have been
        // opened all the same.
        EXPECT_EQ (recorder.opened.size(), c.opens ? 1 : 0) << c.link;
        if (c.opens)
        {
            EXPECT_EQ (recorder.opened[0], juce::String::fromUTF8 (c.link));
        }
    }
}

TEST (OpenLink, FoldersMustExistAndReachTheOpenerAsTheirFullPath)
{
    RecordingOpener recorder;
    // createTempFile picks an unused name and creates nothing, so the folder has to be made before
    // it can be opened.
    const auto folder = juce::File::createTempFile ("folder");
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_TRUE (platform::openFolder (folder));
    ASSERT_EQ (recorder.opened.size(), 1);
    EXPECT_EQ (recorder.opened[0], folder.getFullPathName());

    recorder.opened.clear();
    EXPECT_FALSE (platform::openFolder (folder.getChildFile ("missing")));
    // A default juce::File has an empty path and must be refused like a missing folder.
    EXPECT_FALSE (platform::openFolder (juce::File()));
    EXPECT_TRUE (recorder.opened.isEmpty());
    folder.deleteRecursively();
}

#if ! defined (_WIN32)
using test::FakeXdgOpen;
using test::noZombieChildren;

TEST (OpenLink, TheLinkReachesXdgOpenAsOneArgumentAndNoShellRunsIt)
{
    FakeXdgOpen fake;
    const auto marker = fake.dir.getChildFile ("x");
    // If a shell expanded this, touch would create the marker file. $IFS stands in for the blank
    // before the path, because a link with a real blank is refused before it gets to xdg-open.
    const auto link = "https://example.invalid/$(touch$IFS" + marker.getFullPathName() + ")`id`';'&&'";
    ASSERT_TRUE (platform::openLink (link));

    const auto lines = fake.waitForCall (1);
    // The fake reports the argument count first and then the argument in brackets, so two lines
    // mean a single argument.
    ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("|");
    EXPECT_EQ (lines[0], "1");
    EXPECT_EQ (lines[1], "[" + link + "]");
    EXPECT_FALSE (marker.exists());
    EXPECT_TRUE (noZombieChildren());
}

TEST (OpenLink, AHostileFolderNameReachesXdgOpenAsOneArgument)
{
    FakeXdgOpen fake;
    const auto marker = fake.dir.getChildFile ("X");
    // Blanks and double quotes are allowed here, unlike in a link. The slashes in the marker's
    // path turn this into several nested folders, which createDirectory makes together with their
    // parents.
    const auto folder = fake.dir.getChildFile ("P $(touch " + marker.getFullPathName() + ") \"q\" `id`");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (platform::openFolder (folder));

    const auto lines = fake.waitForCall (1);
    ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("|");
    EXPECT_EQ (lines[0], "1");
    EXPECT_EQ (lines[1], "[" + folder.getFullPathName() + "]");
    EXPECT_FALSE (marker.exists());
    EXPECT_TRUE (noZombieChildren());
}

TEST (OpenLink, WithoutXdgOpenNothingStartsAndTheCallSaysSo)
{
    // Copied before setenv runs, since that may invalidate the text getenv points to.
    const juce::String oldPath (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "");
    const auto empty = juce::File::createTempFile ("nopath");
    empty.createDirectory();
    setenv ("PATH", empty.getFullPathName().toRawUTF8(), 1);
    // An EXPECT and not an ASSERT: a failure must not skip the lines below, which restore PATH for
    // the whole process.
    EXPECT_FALSE (platform::openLink ("https://example.invalid/"));
    setenv ("PATH", oldPath.toRawUTF8(), 1);
    empty.deleteRecursively();
}
#endif

} // namespace
