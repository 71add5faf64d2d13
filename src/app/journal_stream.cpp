#include "app/journal_stream.h"

#include <sys/stat.h>

#include <charconv>
#include <cstdlib>
#include <iostream>
#include <streambuf>

namespace deskling {
namespace {

// Puts the priority prefix in front of every line passed through to `target`.
class PriorityPrefixBuffer final : public std::streambuf {
public:
    PriorityPrefixBuffer(std::streambuf* target, LogPriority priority)
        : target_(target), prefix_(withPriority(priority, "")) {}

protected:
    int_type overflow(int_type character) override {
        if (traits_type::eq_int_type(character, traits_type::eof())) return 0;
        if (atLineStart_ &&
            target_->sputn(prefix_.data(), static_cast<std::streamsize>(prefix_.size())) !=
                static_cast<std::streamsize>(prefix_.size())) {
            return traits_type::eof();
        }
        atLineStart_ = traits_type::to_char_type(character) == '\n';
        return target_->sputc(traits_type::to_char_type(character));
    }
    int sync() override { return target_->pubsync(); }

private:
    std::streambuf* target_;
    std::string prefix_;
    bool atLineStart_ = true;
};

}  // namespace

bool isJournalStream(int fd) {
    const char* value = std::getenv("JOURNAL_STREAM");
    if (value == nullptr) return false;
    const std::string_view text(value);
    const auto colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    const auto parse = [](std::string_view digits, unsigned long long& number) {
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), number);
        return !digits.empty() && error == std::errc() && end == digits.data() + digits.size();
    };
    if (!parse(text.substr(0, colon), device) || !parse(text.substr(colon + 1), inode))
        return false;
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_dev == device && info.st_ino == inode;
}

std::string withPriority(LogPriority priority, std::string_view line) {
    std::string text = "<" + std::to_string(static_cast<int>(priority)) + ">";
    text += line;
    return text;
}

void markErrorLinesForJournal() {
    if (!isJournalStream(2)) return;
    // Never destroyed: std::cerr is flushed at exit after every static object is gone, and must
    // still find its buffer then.
    static auto* const buffer = new PriorityPrefixBuffer(std::cerr.rdbuf(), LogPriority::error);
    std::cerr.rdbuf(buffer);
}

}  // namespace deskling
