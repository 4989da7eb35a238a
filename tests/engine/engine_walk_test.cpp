// The image files of a folder tree: trees made in a temporary folder, listed and compared with
// what a user would expect to be found, in order, with the entries that could not be read.
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "engine/walk.h"
#include "platform/imaging/imaging.h"
#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using test_support::TempDir;
using test_support::WriteBytes;

// The first bytes of each format are all the walk reads.
const std::string kJpeg("\xFF\xD8\xFF\xE0\0\x10JFIF", 10);
// The explicit lengths keep the embedded zero bytes. kGif has no length, so it stops at its first
// zero byte and holds seven bytes.
const std::string kPng("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
const std::string kGif = "GIF89a\x01\0\x01\0";

// A tree as the test sees it: "a.jpg" for an image, "dir/: why" for an entry with an error
// (only the start of the reason is compared).
std::vector<std::string> Seen(const std::vector<ImageTreeEntry>& entries, const std::string& root) {
    // Also checks that each absolute path is the root joined to the relative path, or the root
    // itself when the relative path is empty, as for a root that cannot be walked.
    std::vector<std::string> seen;
    for (const ImageTreeEntry& e : entries) {
        EXPECT_EQ(e.path, e.relativePath.empty() ? root : root + "/" + e.relativePath);
        seen.push_back(e.error.empty() ? e.relativePath : e.relativePath + ": " + e.error);
    }
    return seen;
}

// Only expected lines containing ": " are errors. A seen line that starts with such a line is cut
// back to it, so whole vectors can be compared even though the system's wording varies.
void Trim(std::vector<std::string>& seen, const std::vector<std::string>& expected) {
    // Errors end in the system's wording; compare as far as the expected text goes.
    for (std::size_t i = 0; i < seen.size() && i < expected.size(); ++i)
        if (expected[i].find(": ") != std::string::npos && seen[i].rfind(expected[i], 0) == 0)
            seen[i] = expected[i];
}

// A folder beside the root, for links that lead out of the tree.
fs::path Outside(const fs::path& root) {
    // Lies inside the temporary folder, so it is removed with it. Each tree case also removes it
    // before building.
    return root.parent_path() / "outside";
}

// make builds the tree under the root; expected holds the relative paths in the order the walk
// must yield them.
struct TreeCase {
    const char* name;
    std::function<void(const fs::path& root)> make;
    std::vector<std::string> expected;
};

// dir must stay declared before root: members initialise in declaration order, and root's
// initialiser reads dir. Keeping the root one level down leaves room beside it for Outside and for
// the "link" made in TheRootAsGiven.
class WalkTest : public testing::Test {
protected:
    TempDir dir;
    std::string root = (dir / "root").string();

    void SetUp() override { fs::create_directory(root); }
};

TEST_F(WalkTest, TreesListTheirImagesInOrder) {
    const TreeCase cases[] = {
        {"names in byte order, sub-folders in place",
         [](const fs::path& r) {
             fs::create_directories(r / "b" / "deep");
             fs::create_directories(r / "B");
             WriteBytes(r / "c.jpg", kJpeg);
             WriteBytes(r / "a.png", kPng);
             WriteBytes(r / "Z.gif", kGif);
             WriteBytes(r / "a b.jpg", kJpeg);
             WriteBytes(r / "b" / "deep" / "x.jpg", kJpeg);
             WriteBytes(r / "b" / "1.png", kPng);
             WriteBytes(r / "B" / "up.gif", kGif);
         },
         {"B/up.gif", "Z.gif", "a b.jpg", "a.png", "b/1.png", "b/deep/x.jpg", "c.jpg"}},
        {"recognised by content, not by name",
         [](const fs::path& r) {
             // Only the leading bytes decide. Text, an empty file and a bare "BM" start are all
             // left out, whatever their extension.
             WriteBytes(r / "photo.txt", kPng);
             WriteBytes(r / "IMG_0001", kJpeg);
             WriteBytes(r / "notes.jpg", "just some words");
             WriteBytes(r / "empty.png", "");
             WriteBytes(r / "BM.bmp", "BM plain text that starts like a bitmap");
             WriteBytes(r / "readme", "hello");
         },
         {"IMG_0001", "photo.txt"}},
        {"hidden files and folders skipped",
         [](const fs::path& r) {
             // Names starting with '.' are skipped at every depth, both files and whole folders. A
             // hidden root is still walked, as TheRootAsGiven checks.
             fs::create_directories(r / ".thumbnails");
             fs::create_directories(r / "sub");
             WriteBytes(r / ".thumbnails" / "t.png", kPng);
             WriteBytes(r / ".hidden.jpg", kJpeg);
             WriteBytes(r / "sub" / ".x.gif", kGif);
             WriteBytes(r / "sub" / "seen.gif", kGif);
         },
         {"sub/seen.gif"}},
        {"links followed, each folder listed once",
         [](const fs::path& r) {
             fs::create_directories(r / "a" / "inner");
             fs::create_directories(Outside(r));
             WriteBytes(r / "a" / "inner" / "i.jpg", kJpeg);
             WriteBytes(r / "a" / "p.png", kPng);
             WriteBytes(Outside(r) / "o.gif", kGif);
             // A link to a file is listed under its own name beside the target. The links to
             // folders already listed ("up", "self", "z-again") add nothing. The link leading out
             // of the tree is listed under the link's name.
             fs::create_symlink("p.png", r / "a" / "q.png");  // a second name for a file
             fs::create_symlink("..", r / "a" / "inner" / "up");
             fs::create_symlink(".", r / "a" / "self");
             fs::create_symlink("a", r / "z-again");  // a folder already listed
             fs::create_symlink(Outside(r), r / "m-outside");
         },
         {"a/inner/i.jpg", "a/p.png", "a/q.png", "m-outside/o.gif"}},
        {"broken link and special files",
         [](const fs::path& r) {
             // The dangling link is reported with an error. The FIFO and the link to it do not
             // appear at all, not even as errors. The two links that point at each other are each
             // reported as unreadable. If mkfifo fails, ASSERT_EQ only leaves this lambda, and the
             // comparison that follows then fails.
             fs::create_symlink("gone.jpg", r / "dangling.jpg");
             ASSERT_EQ(::mkfifo((r / "pipe.jpg").c_str(), 0644), 0);
             fs::create_symlink("pipe.jpg", r / "to-pipe.jpg");
             fs::create_symlink("loop-b", r / "loop-a");
             fs::create_symlink("loop-a", r / "loop-b");
             WriteBytes(r / "ok.gif", kGif);
         },
         {"dangling.jpg: broken symbolic link",
          "loop-a: cannot read: ", "loop-b: cannot read: ", "ok.gif"}},
        {"any byte in a name",
         [](const fs::path& r) {
             // Names are compared as unsigned bytes: 'c' (0x63) < 'n' (0x6E) < 0xE4 < 0xFF. This
             // puts the UTF-8 name after the one holding a newline.
             WriteBytes(r / "caf\xE9.jpg", kJpeg);  // Latin-1, not UTF-8
             WriteBytes(r / "\xFF\xFE.png", kPng);
             WriteBytes(r / "new\nline.gif", kGif);
             WriteBytes(r / "\xE4\xB8\xAD.jpg", kJpeg);  // UTF-8
         },
         {"caf\xE9.jpg", "new\nline.gif", "\xE4\xB8\xAD.jpg", "\xFF\xFE.png"}},
        {"empty tree", [](const fs::path&) {}, {}},
    };
    // Each case rebuilds the root from nothing, and clears Outside too, since the links case
    // creates it.
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::remove_all(Outside(root));
        fs::create_directory(root);
        c.make(root);
        std::vector<std::string> seen = Seen(ListImageTree(root), root);
        Trim(seen, c.expected);
        EXPECT_EQ(seen, c.expected);
    }
}

// A trailing '/' on the root does not double the separator. A link given as the root keeps the
// link's name in every path.
TEST_F(WalkTest, TheRootAsGiven) {
    WriteBytes(root + "/a.jpg", kJpeg);
    fs::create_symlink(root, dir / "link");
    struct {
        std::string given, path;
    } cases[] = {
        {root, root + "/a.jpg"},
        {root + "/", root + "/a.jpg"},
        {(dir / "link").string(), (dir / "link/a.jpg").string()},
    };
    for (const auto& c : cases) {
        std::vector<ImageTreeEntry> entries = ListImageTree(c.given);
        ASSERT_EQ(entries.size(), 1u) << c.given;
        EXPECT_EQ(entries[0].path, c.path);
        EXPECT_EQ(entries[0].relativePath, "a.jpg");
        EXPECT_EQ(entries[0].error, "");
    }
    // A hidden root is walked: the user named it.
    fs::create_directory(dir / ".hidden");
    WriteBytes(dir / ".hidden/b.png", kPng);
    EXPECT_EQ(ListImageTree((dir / ".hidden").string()).size(), 1u);

    // A root that is a file, or that is missing, yields a single entry with an empty relative path
    // and an error. For a file, the error is exactly "not a folder".
    for (const std::string& bad : {root + "/a.jpg", root + "/missing"}) {
        std::vector<ImageTreeEntry> entries = ListImageTree(bad);
        ASSERT_EQ(entries.size(), 1u) << bad;
        EXPECT_EQ(entries[0].path, bad);
        EXPECT_EQ(entries[0].relativePath, "");
        EXPECT_NE(entries[0].error, "") << bad;
    }
    EXPECT_EQ(ListImageTree(root + "/a.jpg")[0].error, "not a folder");
}

// Runs the walk in a child process without the privilege to bypass permissions (the tests may
// run as root), and returns what it saw.
std::vector<std::string> WalkWithoutPrivilege(const std::string& root) {
    // The child drops every capability, including the one that lets root read folders whose
    // permissions are none. Lines travel NUL-terminated because names may contain newlines, as
    // "new\nline.gif" does.
    int channel[2];
    if (::pipe(channel) != 0) return {"pipe failed"};
    pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct none[2] = {};
        std::string said;
        if (::syscall(SYS_capset, &header, none) != 0) {
            said = std::string("capset failed") + '\0';
        } else {
            for (const std::string& line : Seen(ListImageTree(root), root)) said += line + '\0';
        }
        // If capset fails, the parent receives "capset failed" as the only line, so the comparison
        // fails with a readable reason. _exit skips the destructors and exit handlers of the
        // forked copy.
        ssize_t ignored = ::write(channel[1], said.data(), said.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(channel[1]);
    // The parent has already closed its write end, so read returns 0 once the child exits. With
    // that end still open, the loop would never end.
    std::string said;
    char buffer[4096];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        said.append(buffer, static_cast<std::size_t>(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    std::vector<std::string> seen;
    // Every line ends in NUL, so nothing after the last NUL is added.
    for (std::size_t at = 0, end; (end = said.find('\0', at)) != std::string::npos; at = end + 1)
        seen.push_back(said.substr(at, end - at));
    return seen;
}

// The locked folder is reported once, in its sorted place, without its contents. The unreadable
// file is reported between it and z.gif.
TEST_F(WalkTest, UnreadableEntriesAreReportedInPlace) {
    fs::create_directories(root + "/a");
    fs::create_directories(root + "/locked/inner");
    WriteBytes(root + "/a/1.jpg", kJpeg);
    WriteBytes(root + "/locked/inner/2.jpg", kJpeg);
    WriteBytes(root + "/secret.png", kPng);
    WriteBytes(root + "/z.gif", kGif);
    fs::permissions(root + "/locked", fs::perms::none);
    fs::permissions(root + "/secret.png", fs::perms::none);
    std::vector<std::string> seen = WalkWithoutPrivilege(root);
    std::vector<std::string> expected = {
        "a/1.jpg", "locked: cannot open the folder: ", "secret.png: cannot open: ", "z.gif"};
    Trim(seen, expected);
    EXPECT_EQ(seen, expected);
}

// Each folder holds one image, so the walk makes exactly five callbacks.
TEST_F(WalkTest, StopsWhenAsked) {
    for (int i = 0; i < 5; ++i) {
        fs::create_directory(root + "/d" + std::to_string(i));
        WriteBytes(root + "/d" + std::to_string(i) + "/p.jpg", kJpeg);
    }
    // By the caller's answer, after each of the first few entries.
    for (int wanted = 1; wanted <= 5; ++wanted) {
        int calls = 0;
        // A false answer stops the walk right after that callback. The walk then returns false,
        // with calls equal to wanted.
        bool whole = WalkImageTree(root, [&](const ImageTreeEntry&) { return ++calls < wanted; });
        EXPECT_EQ(calls, wanted);
        EXPECT_FALSE(whole);
    }
    int calls = 0;
    // ++calls > 0 is always true, so the walk runs to its end and returns true.
    EXPECT_TRUE(WalkImageTree(root, [&](const ImageTreeEntry&) { return ++calls > 0; }));
    EXPECT_EQ(calls, 5);

    // By a stop request, as the window makes one from its own thread while the walk runs on
    // another.
    std::stop_source source;
    std::vector<std::string> got;
    // The stop is requested inside the second callback, so the walk must check the token before
    // yielding a third entry.
    std::jthread walker([&] {
        WalkImageTree(
            root,
            [&](const ImageTreeEntry& e) {
                got.push_back(e.relativePath);
                if (got.size() == 2) source.request_stop();
                return true;
            },
            source.get_token());
    });
    // got is read without a lock, so the walker must be joined before the check.
    walker.join();
    EXPECT_EQ(got, (std::vector<std::string>{"d0/p.jpg", "d1/p.jpg"}));
    // Stopped before it began: nothing at all.
    EXPECT_TRUE(ListImageTree(root, source.get_token()).empty());
}

// The answer is a format name, or nullptr. Five bytes of "GIF87", an empty head, plain text and a
// null pointer with a non-zero length are all refused.
TEST(ImagingSniffFormat, AgreesWithLoading) {
    struct {
        std::string head;
        const char* format;
    } cases[] = {
        {kJpeg, "jpeg"},
        {kPng, "png"},
        {kGif, "gif"},
        {std::string("II*\0", 4), "tiff"},
        {std::string("RIFF\0\0\0\0WEBPVP8 ", 16), "webp"},
        {std::string("\0\0\0\x18"
                     "ftypheic\0\0\0\0mif1heic",
                     24),
         "heif"},
        {"GIF87", nullptr},
        {"", nullptr},
        {"hello world", nullptr},
    };
    for (const auto& c : cases) {
        const char* format = ImagingSniffFormat(c.head.data(), c.head.size());
        EXPECT_STREQ(format, c.format) << c.head;
    }
    EXPECT_EQ(ImagingSniffFormat(nullptr, 10), nullptr);
}

}  // namespace
