#include "options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>
#include <set>

#include "pairing_payload.h"
#include "protocol/messages.h"
#include "protocol/pairing_code.h"

namespace deskling::device {
namespace {

// Long enough for any real use, short enough that a typo cannot mean "wait for ever".
constexpr double longestSeconds = 7 * 24 * 3600.0;
constexpr std::uint32_t longestAckDelayMilliseconds = 3'600'000;

struct Failure {
    std::string message;
};

template <typename Integer>
std::optional<Integer> integer(std::string_view text) {
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<double> number(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string quoted(std::string_view option) { return "--" + std::string(option); }

double seconds(std::string_view option, std::string_view text) {
    const auto value = number(text);
    if (!value || *value <= 0 || *value > longestSeconds) {
        throw Failure{quoted(option) +
                      " needs a number of seconds above 0 (at most a week), not \"" +
                      std::string(text) + "\""};
    }
    return *value;
}

std::pair<std::int64_t, std::int64_t> screenSize(std::string_view text) {
    const auto cross = text.find('x');
    if (cross != std::string_view::npos) {
        const auto width = integer<std::int64_t>(text.substr(0, cross));
        const auto height = integer<std::int64_t>(text.substr(cross + 1));
        if (width && height && *width > 0 && *height > 0 && *width <= 65535 && *height <= 65535) {
            return {*width, *height};
        }
    }
    throw Failure{"--size needs WIDTHxHEIGHT in pixels (1 to 65535 each), not \"" +
                  std::string(text) + "\""};
}

std::string pairingCode(std::string_view option, std::string text) {
    if (!FerrowickProtocol::validCode(text)) {
        throw Failure{quoted(option) +
                      " is not a pairing code: 12 characters from A-Z (without I and O) and 2-9, "
                      "dashes and spaces allowed"};
    }
    return text;
}

// Options that take a value, and what each does with it.
using Setter = std::function<void(DeviceOptions&, const std::string&)>;

const std::map<std::string_view, Setter>& valueOptions() {
    static const std::map<std::string_view, Setter> options = {
        {"host",
         [](DeviceOptions& o, const std::string& v) {
             if (v.empty()) throw Failure{"--host needs an address or name"};
             o.host = v;
         }},
        {"port",
         [](DeviceOptions& o, const std::string& v) {
             const auto port = integer<std::uint16_t>(v);
             if (!port || *port == 0) {
                 throw Failure{"--port needs a number from 1 to 65535, not \"" + v + "\""};
             }
             o.port = *port;
         }},
        {"host-id",
         [](DeviceOptions& o, const std::string& v) {
             if (v.empty()) throw Failure{"--host-id needs a host ID"};
             o.hostID = v;
         }},
        {"service-name",
         [](DeviceOptions& o, const std::string& v) {
             if (v.empty()) throw Failure{"--service-name needs a service name"};
             o.serviceName = v;
         }},
        {"browse-timeout",
         [](DeviceOptions& o, const std::string& v) {
             o.browseTimeoutSeconds = seconds("browse-timeout", v);
         }},
        {"code", [](DeviceOptions& o, const std::string& v) { o.code = pairingCode("code", v); }},
        {"qr",
         [](DeviceOptions& o, const std::string& v) {
             const auto record = readPairingPayload(v);
             if (!record) {
                 throw Failure{
                     "--qr is not a pairing QR payload (\"ferrowick-pair:\" followed by "
                     "Base64 of the pairing JSON)"};
             }
             if (record->version != 1) {
                 throw Failure{"--qr has pairing version " + std::to_string(record->version) +
                               "; this device knows version 1"};
             }
             o.code = pairingCode("qr code", record->code);
             // --host-id and --service-name, in whatever order, win over the QR's.
             if (!o.hostID && !record->hostID.empty()) o.hostID = record->hostID;
             if (!o.serviceName && !record->name.empty()) o.serviceName = record->name;
         }},
        {"name",
         [](DeviceOptions& o, const std::string& v) {
             if (!DesktopHello{1, v, 1, 1, std::nullopt, std::nullopt}.encode()) {
                 throw Failure{"--name is not valid UTF-8"};
             }
             o.name = v;
         }},
        {"size", [](DeviceOptions& o,
                    const std::string& v) { std::tie(o.width, o.height) = screenSize(v); }},
        {"frames",
         [](DeviceOptions& o, const std::string& v) {
             const auto frames = integer<std::uint64_t>(v);
             if (!frames || *frames == 0) {
                 throw Failure{"--frames needs a whole number above 0, not \"" + v + "\""};
             }
             o.frames = *frames;
         }},
        {"seconds",
         [](DeviceOptions& o, const std::string& v) { o.seconds = seconds("seconds", v); }},
        {"ack-delay",
         [](DeviceOptions& o, const std::string& v) {
             const auto delay = integer<std::uint32_t>(v);
             if (!delay || *delay > longestAckDelayMilliseconds) {
                 throw Failure{"--ack-delay needs whole milliseconds from 0 to 3600000, not \"" +
                               v + "\""};
             }
             o.ackDelayMilliseconds = *delay;
         }},
        {"save",
         [](DeviceOptions& o, const std::string& v) {
             if (v.empty()) throw Failure{"--save needs a folder"};
             o.saveDirectory = v;
         }},
        {"input",
         [](DeviceOptions& o, const std::string& v) {
             if (v.empty()) throw Failure{"--input needs a file, or - for standard input"};
             o.inputPath = v;
         }},
    };
    return options;
}

// The options given together that cannot work together, checked once all are read.
void checkCombination(DeviceOptions& options, const std::set<std::string_view>& given) {
    const auto has = [&given](std::string_view option) { return given.contains(option); };
    if (has("code") == has("qr")) {
        throw Failure{has("code") ? "give either --code or --qr, not both"
                                  : "a pairing code is needed: --code CODE or --qr PAYLOAD"};
    }
    if (has("host") != has("port")) {
        throw Failure{has("host") ? "--host needs --port too" : "--port needs --host too"};
    }
    if (has("host") && (has("host-id") || has("service-name") || has("browse-timeout"))) {
        throw Failure{
            "--host connects directly; --host-id, --service-name and --browse-timeout "
            "are for browsing"};
    }
    if (has("no-ack") && has("ack-delay")) {
        throw Failure{"--no-ack and --ack-delay cannot be used together"};
    }
    if (options.host) {  // a QR's host ID and name only matter for browsing
        options.hostID.reset();
        options.serviceName.reset();
    }
}

}  // namespace

ParsedOptions parseOptions(std::span<const std::string_view> arguments) {
    DeviceOptions options;
    std::set<std::string_view> given;
    // Asking for help gets it, whatever else is on the line.
    for (const auto argument : arguments) {
        if (argument == "-h" || argument == "--help") return HelpRequested{};
    }
    try {
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            const std::string_view argument = arguments[i];
            if (!argument.starts_with("--") || argument.size() == 2) {
                throw Failure{"unexpected argument \"" + std::string(argument) + "\" (see --help)"};
            }
            std::string_view name = argument.substr(2);
            std::optional<std::string> inlineValue;
            if (const auto equals = name.find('='); equals != std::string_view::npos) {
                inlineValue = std::string(name.substr(equals + 1));
                name = name.substr(0, equals);
            }

            const auto setter = valueOptions().find(name);
            const bool isFlag = name == "json" || name == "no-ack";
            if (setter == valueOptions().end() && !isFlag) {
                throw Failure{"unknown option --" + std::string(name) + " (see --help)"};
            }
            // The set keeps views into the arguments, which outlive it.
            if (!given.insert(setter != valueOptions().end() ? setter->first : name).second) {
                throw Failure{"--" + std::string(name) + " is given more than once"};
            }
            if (isFlag) {
                if (inlineValue) throw Failure{"--" + std::string(name) + " takes no value"};
                if (name == "json") options.json = true;
                if (name == "no-ack") options.acknowledge = false;
                continue;
            }
            if (!inlineValue) {
                if (i + 1 >= arguments.size()) {
                    throw Failure{"--" + std::string(name) + " needs a value"};
                }
                inlineValue = std::string(arguments[++i]);
            }
            setter->second(options, *inlineValue);
        }
        checkCombination(options, given);
    } catch (const Failure& failure) {
        return UsageError{failure.message};
    }
    return options;
}

std::string usageText() {
    return R"(Usage: deskling-device (--code CODE | --qr PAYLOAD) [--host ADDRESS --port N] [options]

Plays the part of the phone app against a Deskling host: connects over TLS with the pairing
code, sends its hello, checks and acknowledges every frame, can save frames and send scripted
input, and prints what happened with its figures.

Pairing:
  --code CODE           the pairing code in any form (letter case, spaces and dashes ignored)
  --qr PAYLOAD          the pairing QR text ("ferrowick-pair:..."): its code, and its host ID
                        and name to pick the service when browsing
Where to connect (without --host, browse mDNS for _ferrowick._tcp):
  --host ADDRESS        connect to this address or host name (needs --port)
  --port N              the host's TCP port
  --host-id ID          browse for the service whose TXT "id" is ID (wins over the name)
  --service-name NAME   browse for the service with this instance name
                        (with neither, the only service found is used)
  --browse-timeout S    seconds to browse before giving up (default 5)
The session:
  --name NAME           the name in this device's hello (default "Deskling Device")
  --size WxH            the width and height in this device's hello (default 1179x2556)
  --frames N            end after the Nth frame
  --seconds S           end S seconds after connecting; with --frames, give up then
  --no-ack              never acknowledge a frame
  --ack-delay MS        acknowledge each frame MS milliseconds after it arrives
  --save DIR            write frames as DIR/frame-000001.jpg, frame-000002.jpg, ...
  --input FILE          once the first frame has arrived, send each line of FILE ("-" for
                        standard input) as an input packet: a RemoteInput JSON object such as
                        {"action":"move","x":10,"y":20}; a line {"sleep": 0.2} waits that many
                        seconds; empty lines and lines starting with # are skipped
Output:
  --json                one JSON object per line on standard output for each event
  -h, --help            show this text

Exit status: 0 the run ended as asked (or the host closed when no --frames or --seconds was
given, or SIGINT/SIGTERM); 1 a local failure (saving a frame, reading the input); 2 a usage
error (options, an input line, several services found); 3 could not connect (no service found,
refused, handshake failed); 4 the host broke the protocol; 5 the connection ended before the
requested frames or seconds.
)";
}

}  // namespace deskling::device
