#include "host/firewall_note.h"

#include "host/host_texts.h"

namespace deskling {
namespace {

std::string firewalldCommand(const std::string& zone, std::uint16_t port) {
    const std::string opening = port == platform::firewallServicePort
                                    ? std::string("--add-service=") + platform::firewallServiceName
                                    : "--add-port=" + std::to_string(port) + "/tcp";
    const std::string zoneOption = zone.empty() ? std::string() : " --zone=" + zone;
    return "sudo firewall-cmd --permanent" + zoneOption + " " + opening +
           " --add-service=mdns && sudo firewall-cmd --reload";
}

std::string ufwCommand(std::uint16_t port) {
    return port == platform::firewallServicePort
               ? std::string("sudo ufw allow ") + platform::firewallServiceName
               : "sudo ufw allow " + std::to_string(port) + "/tcp";
}

}  // namespace

std::string firewallNote(const platform::FirewallFinding& finding, std::uint16_t port,
                         bool fixedPort, const SentenceTranslator& translate) {
    auto shown = [&translate](const char* sentence) {
        return translate ? translate(sentence) : std::string(sentence);
    };
    using HostText::fillIn;
    const bool firewalld = finding.firewall == platform::FirewallFinding::Firewall::firewalld;
    const std::string name =
        firewalld
            ? (finding.zone.empty()
                   ? std::string("firewalld")
                   : fillIn(shown(QT_TRANSLATE_NOOP("Deskling", "firewalld, zone \u201c%1\u201d")),
                            {finding.zone}))
            : std::string("ufw");
    // A port the system picked changes at every start: only a fixed one can be opened for good.
    const std::uint16_t opened = fixedPort ? port : platform::firewallServicePort;
    const std::string command =
        firewalld ? firewalldCommand(finding.zone, opened) : ufwCommand(opened);
    const std::string number = std::to_string(port);
    const std::string what =
        fixedPort ? fillIn(shown(QT_TRANSLATE_NOOP("Deskling", "port %1")), {number})
                  : fillIn(shown(QT_TRANSLATE_NOOP("Deskling", "the port the system picked (%1)")),
                           {number});
    const std::string remedy =
        fixedPort
            ? fillIn(shown(QT_TRANSLATE_NOOP("Deskling", "open it with: %1")), {command})
            : fillIn(
                  shown(QT_TRANSLATE_NOOP("Deskling", "set the port to %1 and open it with: %2")),
                  {std::to_string(opened), command});
    if (finding.certain) {
        return fillIn(shown(QT_TRANSLATE_NOOP(
                          "Deskling",
                          "The firewall (%1) blocks %2, so devices can\u2019t connect. To let "
                          "them in, %3")),
                      {name, what, remedy});
    }
    return fillIn(shown(QT_TRANSLATE_NOOP(
                      "Deskling",
                      "The firewall (%1) may block %2: it drops incoming connections unless a "
                      "rule allows them. If devices can\u2019t connect, %3")),
                  {name, what, remedy});
}

}  // namespace deskling
