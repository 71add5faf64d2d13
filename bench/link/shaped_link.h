#pragma once

#include <string>
#include <vector>

namespace deskling::bench {

// How the link between the two namespaces is shaped, like a home Wi-Fi.
struct LinkShape {
    double rateMbit = 60;
    double delayMs = 4;
    double jitterMs = 2;
    double lossPercent = 0.2;
};

// Runs a program (no shell) and waits for it; its exit status, with its output in `output`.
int runProgram(const std::vector<std::string>& arguments, std::string* output = nullptr);

// Where ip(8) is: the programs run through it are started by path.
std::string ipProgram();

// Two network namespaces of this run's own, joined by a veth pair with private addresses and
// shaped on both ends. Everything is removed when the object goes; removeStale() takes away
// what an earlier run that was killed outright left behind.
class ShapedLink {
public:
    explicit ShapedLink(const LinkShape& shape);
    ~ShapedLink();
    ShapedLink(const ShapedLink&) = delete;
    ShapedLink& operator=(const ShapedLink&) = delete;

    static void removeStale();

    [[nodiscard]] const std::string& hostNamespace() const { return hostNamespace_; }
    [[nodiscard]] const std::string& deviceNamespace() const { return deviceNamespace_; }
    [[nodiscard]] const std::string& hostAddress() const { return hostAddress_; }
    // What shapes the link, in words: "netem ..." or the fallback used.
    [[nodiscard]] const std::string& shaping() const { return shaping_; }
    [[nodiscard]] bool delayApplied() const { return delayApplied_; }
    [[nodiscard]] bool lossApplied() const { return lossApplied_; }

    // `arguments` run inside one of the namespaces.
    [[nodiscard]] std::vector<std::string> inHost(const std::vector<std::string>& arguments) const;
    [[nodiscard]] std::vector<std::string> inDevice(
        const std::vector<std::string>& arguments) const;

private:
    void shapeEnd(const std::string& space, const std::string& device, const LinkShape& shape);
    void remove();

    std::string hostNamespace_, deviceNamespace_;
    std::string hostAddress_ = "10.213.0.1";
    std::string deviceAddress_ = "10.213.0.2";
    std::string shaping_;
    bool delayApplied_ = false;
    bool lossApplied_ = false;
};

}  // namespace deskling::bench
