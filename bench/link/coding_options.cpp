#include "coding_options.h"

#include <time.h>
#include <turbojpeg.h>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>
#include <cstdio>

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <type_traits>

namespace deskling::bench {
namespace {

constexpr int kMcu = 16;          // 4:2:0
constexpr int kQuality = 62;      // the host's
constexpr int kHostRestart = 10;  // the host's tile, in MCUs

// The time type clock_gettime fills, taken from its signature.
template <typename Function>
struct ClockTime;
template <typename Result, typename Clock, typename Time>
struct ClockTime<Result (*)(Clock, Time) noexcept> {
    using type = std::remove_pointer_t<Time>;
};

// CPU time of the calling thread alone, to the nanosecond (the scheduler's per-thread counts
// in /proc and getrusage move in 4 ms ticks here, as long as a whole encode).
double threadSeconds() {
    constexpr auto read = &::clock_gettime;
    ClockTime<std::remove_const_t<decltype(read)>>::type now{};
    read(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Full-range 4:2:0 planes padded to whole MCUs by repeating the edges, as the host codes them.
struct Planes {
    int width = 0, height = 0, stride = 0, rows = 0;
    std::vector<std::uint8_t> y, cb, cr;
    std::vector<JSAMPROW> yRows, cbRows, crRows;
};

Planes decodePlanes(const std::vector<std::uint8_t>& jpeg) {
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    auto* data = const_cast<unsigned char*>(jpeg.data());
    if (tjDecompressHeader3(handle, data, jpeg.size(), &width, &height, &subsampling,
                            &colourspace) != 0 ||
        subsampling != TJSAMP_420) {
        tjDestroy(handle);
        throw std::runtime_error("a saved frame is not a 4:2:0 JPEG");
    }
    Planes p;
    p.width = width;
    p.height = height;
    p.stride = (width + kMcu - 1) / kMcu * kMcu;
    p.rows = (height + kMcu - 1) / kMcu * kMcu;
    p.y.assign(std::size_t(p.stride) * std::size_t(p.rows), 0);
    p.cb.assign(p.y.size() / 4, 0);
    p.cr.assign(p.y.size() / 4, 0);
    unsigned char* planes[3] = {p.y.data(), p.cb.data(), p.cr.data()};
    int strides[3] = {p.stride, p.stride / 2, p.stride / 2};
    const int failed = tjDecompressToYUVPlanes(handle, data, jpeg.size(), planes, width, strides,
                                               height, TJFLAG_ACCURATEDCT);
    tjDestroy(handle);
    if (failed != 0) throw std::runtime_error("a saved frame does not decode");
    const auto padPlane = [](std::vector<std::uint8_t>& plane, int w, int h, int stride, int rows) {
        for (int row = 0; row < h; ++row) {
            std::uint8_t* line = plane.data() + std::size_t(row) * std::size_t(stride);
            std::memset(line + w, line[w - 1], std::size_t(stride - w));
        }
        for (int row = h; row < rows; ++row) {
            std::memcpy(plane.data() + std::size_t(row) * std::size_t(stride),
                        plane.data() + std::size_t(h - 1) * std::size_t(stride),
                        std::size_t(stride));
        }
    };
    padPlane(p.y, width, height, p.stride, p.rows);
    padPlane(p.cb, (width + 1) / 2, (height + 1) / 2, p.stride / 2, p.rows / 2);
    padPlane(p.cr, (width + 1) / 2, (height + 1) / 2, p.stride / 2, p.rows / 2);
    for (int row = 0; row < p.rows; ++row)
        p.yRows.push_back(p.y.data() + std::size_t(row) * std::size_t(p.stride));
    for (int row = 0; row < p.rows / 2; ++row) {
        p.cbRows.push_back(p.cb.data() + std::size_t(row) * std::size_t(p.stride / 2));
        p.crRows.push_back(p.cr.data() + std::size_t(row) * std::size_t(p.stride / 2));
    }
    return p;
}

// Huffman tables for luma (0) and chroma (1).
struct Tables {
    JHUFF_TBL dc[2]{}, ac[2]{};
};

enum class Coding { standard, optimized, fitted };

struct Option {
    std::string name;
    Coding coding = Coding::standard;
    int restart = kHostRestart;  // MCUs per restart interval; 0: none
    std::string tablesFrom;      // for fitted tables: "same" or "others"
};

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void onError(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    std::longjmp(errors->jump, 1);
}

// Codes the planes the way the host does, with the option's entropy coding; the file and the
// CPU time of this thread it took.
std::vector<std::uint8_t> encode(const Planes& p, const Option& option, const Tables* tables,
                                 double& seconds) {
    jpeg_compress_struct cinfo{};
    ErrorManager errors{};
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        std::free(out);
        throw std::runtime_error(std::string("libjpeg: ") + errors.message);
    }
    jpeg_create_compress(&cinfo);
    const double start = threadSeconds();
    jpeg_mem_dest(&cinfo, &out, &size);
    cinfo.image_width = JDIMENSION(p.width);
    cinfo.image_height = JDIMENSION(p.height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_YCbCr;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, kQuality, TRUE);
    cinfo.raw_data_in = TRUE;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.optimize_coding = option.coding == Coding::optimized ? TRUE : FALSE;
    cinfo.restart_interval = unsigned(option.restart);
    cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 2;
    cinfo.comp_info[1].h_samp_factor = cinfo.comp_info[1].v_samp_factor = 1;
    cinfo.comp_info[2].h_samp_factor = cinfo.comp_info[2].v_samp_factor = 1;
    if (option.coding == Coding::fitted) {
        for (int i = 0; i < 2; ++i) {
            *cinfo.dc_huff_tbl_ptrs[i] = tables->dc[i];
            *cinfo.ac_huff_tbl_ptrs[i] = tables->ac[i];
        }
    }
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        const auto at = std::size_t(cinfo.next_scanline);
        JSAMPARRAY image[3] = {const_cast<JSAMPARRAY>(p.yRows.data() + at),
                               const_cast<JSAMPARRAY>(p.cbRows.data() + at / 2),
                               const_cast<JSAMPARRAY>(p.crRows.data() + at / 2)};
        jpeg_write_raw_data(&cinfo, image, kMcu);
    }
    jpeg_finish_compress(&cinfo);
    seconds = threadSeconds() - start;
    std::vector<std::uint8_t> file(out, out + size);
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return file;
}

// The pixels a device shows for a file.
std::vector<std::uint8_t> decodeRgb(const std::vector<std::uint8_t>& jpeg) {
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    auto* data = const_cast<unsigned char*>(jpeg.data());
    std::vector<std::uint8_t> rgb;
    if (tjDecompressHeader3(handle, data, jpeg.size(), &width, &height, &subsampling,
                            &colourspace) == 0) {
        rgb.resize(std::size_t(width) * std::size_t(height) * 3);
        if (tjDecompress2(handle, data, jpeg.size(), rgb.data(), width, 0, height, TJPF_RGB, 0) !=
            0) {
            rgb.clear();
        }
    }
    tjDestroy(handle);
    return rgb;
}

// How often each Huffman symbol occurs, counted from the quantized coefficients.
struct Frequencies {
    std::array<long, 257> dc[2]{}, ac[2]{};
};

constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

int bitLength(int value) {
    int magnitude = value < 0 ? -value : value, bits = 0;
    while (magnitude != 0) {
        ++bits;
        magnitude >>= 1;
    }
    return bits;
}

void countFrequencies(const std::vector<std::uint8_t>& jpeg, int restart, Frequencies& into) {
    jpeg_decompress_struct d{};
    ErrorManager errors{};
    d.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onError;
    if (setjmp(errors.jump) != 0) {
        jpeg_destroy_decompress(&d);
        throw std::runtime_error(std::string("libjpeg: ") + errors.message);
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&d, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
    const int mcusX = int((d.image_width + kMcu - 1) / kMcu);
    const int mcusY = int((d.image_height + kMcu - 1) / kMcu);
    int previous[3] = {0, 0, 0};
    long mcu = 0;
    const auto block = [&](int component, int row, int column) {
        jpeg_component_info& info = d.comp_info[component];
        const int rows = int((info.height_in_blocks + JDIMENSION(info.v_samp_factor) - 1) /
                             JDIMENSION(info.v_samp_factor) * JDIMENSION(info.v_samp_factor));
        row = std::min(row, rows - 1);
        column = std::min(column, int(info.width_in_blocks) - 1);
        JBLOCKARRAY line = (*d.mem->access_virt_barray)(
            reinterpret_cast<j_common_ptr>(&d), arrays[component], JDIMENSION(row), 1, FALSE);
        const JCOEF* coefficients = line[0][column];
        const int table = component == 0 ? 0 : 1;
        const int difference = coefficients[0] - previous[component];
        previous[component] = coefficients[0];
        ++into.dc[table][std::size_t(bitLength(difference))];
        int run = 0;
        for (int k = 1; k < 64; ++k) {
            const int value = coefficients[kZigzag[k]];
            if (value == 0) {
                ++run;
                continue;
            }
            for (; run > 15; run -= 16) ++into.ac[table][0xf0];
            ++into.ac[table][std::size_t((run << 4) + bitLength(value))];
            run = 0;
        }
        if (run > 0) ++into.ac[table][0x00];
    };
    for (int my = 0; my < mcusY; ++my) {
        for (int mx = 0; mx < mcusX; ++mx, ++mcu) {
            if (restart > 0 && mcu % restart == 0) previous[0] = previous[1] = previous[2] = 0;
            for (int by = 0; by < 2; ++by) {
                for (int bx = 0; bx < 2; ++bx) block(0, my * 2 + by, mx * 2 + bx);
            }
            block(1, my, mx);
            block(2, my, mx);
        }
    }
    jpeg_destroy_decompress(&d);
}

// The optimal code lengths limited to 16 bits (the JPEG standard's method), with every symbol
// a baseline scan may need given a code, so that any picture can be coded with the table.
JHUFF_TBL makeTable(std::array<long, 257> frequency, bool dc) {
    if (dc) {
        for (int s = 0; s <= 11; ++s)
            frequency[std::size_t(s)] = std::max(frequency[std::size_t(s)], 1L);
    } else {
        frequency[0x00] = std::max(frequency[0x00], 1L);
        frequency[0xf0] = std::max(frequency[0xf0], 1L);
        for (int run = 0; run < 16; ++run) {
            for (int size = 1; size <= 10; ++size) {
                auto& f = frequency[std::size_t((run << 4) + size)];
                f = std::max(f, 1L);
            }
        }
    }
    frequency[256] = 1;  // keeps any code from being all ones
    std::array<int, 257> codeSize{}, others{};
    others.fill(-1);
    for (;;) {
        int c1 = -1, c2 = -1;
        long v = 1L << 62;
        for (int i = 0; i <= 256; ++i) {
            if (frequency[std::size_t(i)] != 0 && frequency[std::size_t(i)] <= v) {
                v = frequency[std::size_t(i)];
                c1 = i;
            }
        }
        v = 1L << 62;
        for (int i = 0; i <= 256; ++i) {
            if (frequency[std::size_t(i)] != 0 && frequency[std::size_t(i)] <= v && i != c1) {
                v = frequency[std::size_t(i)];
                c2 = i;
            }
        }
        if (c2 < 0) break;
        frequency[std::size_t(c1)] += frequency[std::size_t(c2)];
        frequency[std::size_t(c2)] = 0;
        ++codeSize[std::size_t(c1)];
        while (others[std::size_t(c1)] >= 0) {
            c1 = others[std::size_t(c1)];
            ++codeSize[std::size_t(c1)];
        }
        others[std::size_t(c1)] = c2;
        ++codeSize[std::size_t(c2)];
        while (others[std::size_t(c2)] >= 0) {
            c2 = others[std::size_t(c2)];
            ++codeSize[std::size_t(c2)];
        }
    }
    std::array<int, 64> bits{};
    for (int i = 0; i <= 256; ++i) {
        if (codeSize[std::size_t(i)] != 0) ++bits[std::size_t(codeSize[std::size_t(i)])];
    }
    for (int i = 63; i > 16; --i) {
        while (bits[std::size_t(i)] > 0) {
            int j = i - 2;
            while (bits[std::size_t(j)] == 0) --j;
            bits[std::size_t(i)] -= 2;
            ++bits[std::size_t(i - 1)];
            bits[std::size_t(j + 1)] += 2;
            --bits[std::size_t(j)];
        }
    }
    int longest = 16;
    while (bits[std::size_t(longest)] == 0) --longest;
    --bits[std::size_t(longest)];  // the reserved symbol's code
    JHUFF_TBL table{};
    for (int i = 1; i <= 16; ++i) table.bits[i] = UINT8(bits[std::size_t(i)]);
    int p = 0;
    for (int length = 1; length <= 63; ++length) {
        for (int s = 0; s < 256; ++s) {
            if (codeSize[std::size_t(s)] == length) table.huffval[p++] = UINT8(s);
        }
    }
    return table;
}

Tables fitTables(const Frequencies& f) {
    Tables t;
    for (int i = 0; i < 2; ++i) {
        t.dc[i] = makeTable(f.dc[i], true);
        t.ac[i] = makeTable(f.ac[i], false);
    }
    return t;
}

nlohmann::json tableJson(const JHUFF_TBL& table) {
    std::vector<int> bits(table.bits + 1, table.bits + 17), values;
    int count = 0;
    for (int b : bits) count += b;
    values.assign(table.huffval, table.huffval + count);
    return {{"bits", bits}, {"huffval", values}};
}

// Tiles of `restart` MCUs that a change of `area` (frame pixels) touches, as a share of all.
double changedShare(const std::vector<int>& area, int width, int height, int restart) {
    if (area.size() != 4 || restart == 0) return 1;
    const int mcusX = (width + kMcu - 1) / kMcu, mcusY = (height + kMcu - 1) / kMcu;
    const int perRow = (mcusX + restart - 1) / restart;
    const int tileWidth = restart * kMcu;
    const int columns = (area[0] + area[2] - 1) / tileWidth - area[0] / tileWidth + 1;
    const int rows = (area[1] + area[3] - 1) / kMcu - area[1] / kMcu + 1;
    return std::min(1.0, double(std::min(columns, perRow) * rows) / double(perRow * mcusY));
}

double median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

nlohmann::json studyCodingOptions(const std::map<std::string, SampleFrames>& pictures,
                                  double rateMbit, int repeats) {
    // The first half of each picture's frames fits the tables, the second half is measured.
    std::map<std::string, std::vector<Planes>> training, measured;
    std::map<std::string, Frequencies> counts;
    for (const auto& [name, sample] : pictures) {
        const std::size_t half = sample.files.size() / 2;
        for (std::size_t i = 0; i < sample.files.size(); ++i) {
            Planes planes = decodePlanes(readFile(sample.files[i]));
            if (i < half) {
                double ignored = 0;
                const auto coded = encode(planes, Option{"", Coding::standard, kHostRestart, ""},
                                          nullptr, ignored);
                countFrequencies(coded, kHostRestart, counts[name]);
                training[name].push_back(std::move(planes));
            } else {
                measured[name].push_back(std::move(planes));
            }
        }
    }
    // Tables fitted to the counts of every picture but `except`, or of `only` alone.
    const auto fitted = [&](const std::string& except, const std::string& only = "") {
        Frequencies sum;
        for (const auto& [name, f] : counts) {
            if (name == except || (!only.empty() && name != only)) continue;
            for (int t = 0; t < 2; ++t) {
                for (std::size_t s = 0; s < 257; ++s) {
                    sum.dc[t][s] += f.dc[t][s];
                    sum.ac[t][s] += f.ac[t][s];
                }
            }
        }
        return fitTables(sum);
    };
    const Tables allPictures = fitted("");

    std::vector<Option> options = {
        {"standard tables, restart 10 (host now)", Coding::standard, 10, ""},
        {"optimize_coding per frame, restart 10", Coding::optimized, 10, ""},
        {"fitted tables (all pictures), restart 10", Coding::fitted, 10, "same"},
        {"fitted tables (other pictures), restart 10", Coding::fitted, 10, "others"},
        {"fitted tables (this picture), restart 10", Coding::fitted, 10, "own"},
        {"standard tables, restart 5", Coding::standard, 5, ""},
        {"standard tables, restart 20", Coding::standard, 20, ""},
        {"standard tables, restart 45", Coding::standard, 45, ""},
        {"standard tables, restart 90 (a row)", Coding::standard, 90, ""},
        {"standard tables, no restart markers", Coding::standard, 0, ""},
        {"fitted tables (all pictures), restart 20", Coding::fitted, 20, "same"},
        {"optimize_coding per frame, no restart", Coding::optimized, 0, ""},
    };
    if (pictures.size() < 2) {  // no other pictures to fit tables to
        std::erase_if(options, [](const Option& o) { return o.tablesFrom == "others"; });
    }
    const double bytesPerSecond = rateMbit * 1e6 / 8;
    nlohmann::json result = nlohmann::json::array();
    for (const auto& [name, frames] : measured) {
        const Tables others = fitted(name);
        const Tables own = fitted("", name);
        const std::vector<int>& changing = pictures.at(name).changing;
        struct Figures {
            std::vector<double> bytes, seconds;
            bool identical = true;
        };
        std::vector<Figures> figures(options.size());
        for (const Planes& frame : frames) {
            std::vector<std::uint8_t> reference;
            for (std::size_t o = 0; o < options.size(); ++o) {
                const Option& option = options[o];
                const Tables* tables = option.tablesFrom == "others" ? &others
                                       : option.tablesFrom == "own"  ? &own
                                                                     : &allPictures;
                double best = 1e9;
                std::vector<std::uint8_t> file;
                for (int r = 0; r < std::max(1, repeats); ++r) {
                    double seconds = 0;
                    file = encode(frame, option, tables, seconds);
                    best = std::min(best, seconds);
                }
                figures[o].bytes.push_back(double(file.size()));
                figures[o].seconds.push_back(best);
                const auto pixels = decodeRgb(file);
                if (o == 0) {
                    reference = pixels;
                } else if (pixels.empty() || pixels != reference) {
                    figures[o].identical = false;
                }
            }
        }
        const int width = frames.front().width, height = frames.front().height;
        // What the host itself sent for the same frames, beside this bench's coding of them.
        double hostBytes = 0;
        const auto& files = pictures.at(name).files;
        for (std::size_t i = files.size() / 2; i < files.size(); ++i) {
            hostBytes += double(std::filesystem::file_size(files[i]));
        }
        hostBytes /= double(files.size() - files.size() / 2);
        std::printf(
            "\n%s: %zu frames %dx%d (after %zu to fit the tables; the host sent %.0f bytes a "
            "frame), link %.0f Mbit/s\n",
            name.c_str(), frames.size(), width, height, training[name].size(), hostBytes, rateMbit);
        std::printf("  %-44s %9s %7s %9s %9s %8s %9s %-14s %6s\n", "option", "bytes", "vs now",
                    "enc ms", "host ms", "link ms", "latency", "lower below", "pixels");
        double baseLatency = 0, baseBytes = 0, baseHostMs = 0;
        for (std::size_t o = 0; o < options.size(); ++o) {
            const Option& option = options[o];
            double bytes = 0;
            for (double b : figures[o].bytes) bytes += b;
            bytes /= double(figures[o].bytes.size());
            const double encodeMs = median(figures[o].seconds) * 1000;
            // The host codes again only the tiles a change touches, and keeps the rest; tables
            // that change every frame make every tile's bytes change, so all are coded again.
            const double share = option.coding == Coding::optimized
                                     ? 1.0
                                     : changedShare(changing, width, height, option.restart);
            const double hostMs = encodeMs * share;
            const double linkMs = bytes / bytesPerSecond * 1000;
            const double latency = hostMs + linkMs;
            if (o == 0) {
                baseLatency = latency;
                baseBytes = bytes;
                baseHostMs = hostMs;
            }
            // The link rate below which the option lowers the latency: the time its bytes save
            // against the CPU time it adds. Differences within the noise (0.1 % of the bytes;
            // 15 % or 0.25 ms of CPU, as runs on a shared machine differ) count as none.
            double savedBytes = baseBytes - bytes;
            if (std::abs(savedBytes) < baseBytes * 0.001) savedBytes = 0;
            double addedMs = hostMs - baseHostMs;
            if (std::abs(addedMs) < std::max(0.25, baseHostMs * 0.15)) addedMs = 0;
            std::string pays;
            if (savedBytes == 0 && addedMs == 0) {
                pays = "no change";
            } else if (savedBytes <= 0 && addedMs >= 0) {
                pays = "never";
            } else if (savedBytes >= 0 && addedMs <= 0) {
                pays = "any rate";
            } else {
                const double rate = savedBytes * 8 / (addedMs / 1000) / 1e6;
                pays = (savedBytes > 0 ? "< " : "> ") + std::to_string(int(rate + 0.5)) + " Mbit/s";
            }
            if (o == 0) pays = "";
            std::printf("  %-44s %9.0f %+6.1f%% %9.2f %9.2f %8.2f %+8.2f %-14s %6s\n",
                        option.name.c_str(), bytes, (bytes / baseBytes - 1) * 100, encodeMs, hostMs,
                        linkMs, latency - baseLatency, pays.c_str(),
                        figures[o].identical ? "same" : "DIFFER");
            result.push_back({{"picture", name},
                              {"hostSentBytesPerFrame", hostBytes},
                              {"option", option.name},
                              {"bytesPerFrame", bytes},
                              {"bytesChangePercent", (bytes / baseBytes - 1) * 100},
                              {"encodeMsWholeFrame", encodeMs},
                              {"hostEncodeMs", hostMs},
                              {"tilesCodedShare", share},
                              {"linkMs", linkMs},
                              {"latencyChangeMs", latency - baseLatency},
                              {"lowersLatency", pays},
                              {"pixelsIdentical", figures[o].identical}});
        }
    }
    nlohmann::json tables;
    for (int i = 0; i < 2; ++i) {
        tables[i == 0 ? "lumaDC" : "chromaDC"] = tableJson(allPictures.dc[i]);
        tables[i == 0 ? "lumaAC" : "chromaAC"] = tableJson(allPictures.ac[i]);
    }
    return {{"options", result}, {"fittedTables", tables}};
}

}  // namespace deskling::bench
