#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "platform/msglog.h"

namespace {

std::string pattern(size_t n, size_t seed = 0) {
    std::string s(n, ' ');
    for (size_t i = 0; i < n; i++) s[i] = static_cast<char>('a' + (i + seed) % 26);
    return s;
}

void fill_log(const std::string &text) {
    gs_clearmess();
    for (size_t off = 0; off < text.size(); off += 1000) {
        std::string piece = text.substr(off, 1000);
        gs_addmess_count(piece.data(), static_cast<int>(piece.size()));
    }
    ASSERT_EQ(gs_copymess(), text);
}

}  // namespace

TEST(MessageLog, FullLogGivesUpItsOldestKilobyte) {
    const std::string old = pattern(16000);
    fill_log(old);
    const std::string add = pattern(1023, 7);
    gs_addmess_count(add.data(), static_cast<int>(add.size()));
    EXPECT_EQ(twend, 15999);
    EXPECT_EQ(gs_copymess(), old.substr(1024) + add);
    EXPECT_EQ(twbuf[twend], '\0');
}

TEST(MessageLog, AppendsAtTheLimits) {
    struct {
        const char *what;
        int before, count, after;
    } cases[] = {
        {"a piece of 1024 bytes is dropped whole", 100, 1024, 100},
        {"a piece of 1023 bytes is taken", 100, 1023, 1123},
        {"reaching 16382 exactly keeps everything", 15382, 1000, 16382},
        {"one byte beyond 16382 drops a kilobyte", 16382, 1, 15359},
        {"an empty piece changes nothing", 500, 0, 500},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string old = pattern(static_cast<size_t>(c.before));
        fill_log(old);
        if (c.count < TWDROP) twbuf[twend] = 'X';  // a taken append terminates the text again
        const std::string add = pattern(static_cast<size_t>(c.count), 3);
        gs_addmess_count(add.data(), c.count);
        EXPECT_EQ(twend, c.after);
        EXPECT_EQ(twbuf[twend], '\0');
        if (c.after == c.before) {
            EXPECT_EQ(gs_copymess(), old);
        }
    }
    fill_log("start ");
    gs_addmess(std::string(2000, 'z').c_str());
    gs_addmess(nullptr);
    gs_addmess("end\n");
    EXPECT_EQ(gs_copymess(), "start end\n");
}

TEST(MessageLog, KeepsAnyBytesGivenByCount) {
    gs_clearmess();
    const char bytes[] = {'a', '\0', '\xff', '\n', 'b'};
    gs_addmess_count(bytes, 4);
    EXPECT_EQ(gs_copymess(), std::string(bytes, 4));
}

// Two threads write lines of their own letter and length while a third reads the log the
// way the log window does. An append that met another inside the buffer would leave a line
// of mixed letters or of the wrong length; the log wraps many times meanwhile.
TEST(MessageLog, AppendsFromTwoThreadsNeverInterleave) {
    gs_clearmess();
    auto width = [](char letter) -> size_t { return letter == 'A' ? 99 : 40; };
    auto broken_lines = [&width](const std::string &log) {
        int broken = 0;
        // A discard may cut the first line; every other line must be whole.
        for (size_t pos = log.find('\n') + 1; pos < log.size();) {
            size_t end = log.find('\n', pos);
            if (end == std::string::npos) return broken + 1;
            std::string line = log.substr(pos, end - pos);
            if (line.empty() || line.find_first_not_of(line[0]) != std::string::npos ||
                line.size() != width(line[0]))
                broken++;
            pos = end + 1;
        }
        return broken;
    };

    std::atomic<int> ready{0}, appended{0}, finished{0};
    auto writer = [&](char letter) {
        std::string line(width(letter), letter);
        line += '\n';
        ready++;
        while (ready.load() < 2) std::this_thread::yield();
        while (appended++ < 10000) {
            gs_addmess_count(line.data(), static_cast<int>(line.size()));
            std::this_thread::yield();  // keeps both writers going to the end
        }
        finished++;
    };
    std::thread a(writer, 'A'), b(writer, 'B');
    int broken = 0;
    while (finished.load() < 2) broken += broken_lines(gs_copymess());
    a.join();
    b.join();
    broken += broken_lines(gs_copymess());
    EXPECT_EQ(broken, 0);
}
