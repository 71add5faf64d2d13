#include "terminal_image.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <string_view>

namespace deskling::testing {
namespace {

struct Colours {
    bool lightForeground;
    bool lightBackground;
};

// Applies one "ESC [ ... m" sequence.
void applySgr(std::string_view parameters, Colours& colours, const Colours& defaults) {
    if (parameters.empty()) parameters = "0";
    while (!parameters.empty()) {
        const auto end = parameters.find(';');
        const std::string code(parameters.substr(0, end));
        parameters = end == std::string_view::npos ? "" : parameters.substr(end + 1);
        const int n = std::atoi(code.c_str());
        if (n == 0) colours = defaults;
        if (n == 39) colours.lightForeground = defaults.lightForeground;
        if (n == 49) colours.lightBackground = defaults.lightBackground;
        if (n == 30 || n == 90) colours.lightForeground = false;
        if (n == 37 || n == 97) colours.lightForeground = true;
        if (n == 40 || n == 100) colours.lightBackground = false;
        if (n == 47 || n == 107) colours.lightBackground = true;
    }
}

}  // namespace

bool writeTerminalImage(const std::vector<std::string>& lines, TerminalTheme theme,
                        const QString& path, int scale) {
    const Colours defaults =
        theme == TerminalTheme::dark ? Colours{true, false} : Colours{false, true};
    std::vector<std::vector<bool>> rows;  // true: a light pixel
    for (const std::string& line : lines) {
        Colours colours = defaults;
        std::vector<bool> top;
        std::vector<bool> bottom;
        std::string_view rest = line;
        while (!rest.empty()) {
            if (rest.starts_with("\x1b[")) {
                const auto end = rest.find('m');
                if (end == std::string_view::npos) return false;
                applySgr(rest.substr(2, end - 2), colours, defaults);
                rest.remove_prefix(end + 1);
                continue;
            }
            bool upper = false;
            bool lower = false;
            if (rest.starts_with(" ")) {
                rest.remove_prefix(1);
            } else if (rest.starts_with("\u2588")) {
                upper = lower = true, rest.remove_prefix(3);
            } else if (rest.starts_with("\u2580")) {
                upper = true, rest.remove_prefix(3);
            } else if (rest.starts_with("\u2584")) {
                lower = true, rest.remove_prefix(3);
            } else {
                return false;
            }
            top.push_back(upper ? colours.lightForeground : colours.lightBackground);
            bottom.push_back(lower ? colours.lightForeground : colours.lightBackground);
        }
        rows.push_back(std::move(top));
        rows.push_back(std::move(bottom));
    }
    std::size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.size());
    QByteArray image = QByteArray("P5 ") + QByteArray::number(qsizetype(width) * scale) + " " +
                       QByteArray::number(qsizetype(rows.size()) * scale) + " 255\n";
    for (const auto& row : rows) {
        QByteArray pixels;
        for (std::size_t x = 0; x < width; ++x) {
            // Past the end of a short line the terminal shows its background.
            const bool light = x < row.size() ? bool(row[x]) : defaults.lightBackground;
            pixels.append(scale, light ? char(255) : char(0));
        }
        for (int i = 0; i < scale; ++i) image += pixels;
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(image) == image.size();
}

std::optional<std::string> decodeQr(const QString& path) {
    QProcess zbar;
    zbar.start("zbarimg", {"--quiet", "--raw", path});
    if (!zbar.waitForFinished(30000) || zbar.exitCode() != 0) return std::nullopt;
    std::string text = zbar.readAllStandardOutput().toStdString();
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

bool haveQrDecoder() { return !QStandardPaths::findExecutable("zbarimg").isEmpty(); }

}  // namespace deskling::testing
