// Independent tools as oracles for the codec tests: ImageMagick, netpbm, djpeg and cjpeg, ffprobe
// and ffmpeg, run with an argument vector (no shell), plus a temporary folder and a PPM/PGM reader.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace oracle {

struct ToolResult {
    int status = -1;  // exit status, -1 when the tool could not run
    std::string out;  // its standard output
};

// Runs argv[0] found on PATH; stdin from /dev/null, stderr dropped.
inline ToolResult Run(const std::vector<std::string>& argv)
{
    ToolResult result;
    int pipefd[2];
    if (pipe(pipefd) != 0)
        return result;
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 2);
        dup2(pipefd[1], 1);
        close(pipefd[0]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(pipefd[1]);
    char buffer[65536];
    ssize_t n;
    while ((n = read(pipefd[0], buffer, sizeof buffer)) > 0)
        result.out.append(buffer, static_cast<size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Runs a tool that must succeed (a missing tool is a missing install step, so it fails the test).
inline std::string Must(const std::vector<std::string>& argv)
{
    ToolResult r = Run(argv);
    EXPECT_EQ(r.status, 0) << "tool failed: " << argv[0] << (r.status == 127 ? " (not installed)" : "");
    return r.out;
}

inline std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velor-img-XXXXXX").string();
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        if (mkdtemp(buffer.data()))
            m_path = buffer.data();
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// A picture as tools print it: rows top-down, `channels` bytes a pixel (1 grey, 3 RGB).
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> pixels;
    uint8_t at(int x, int y, int c) const { return pixels[(size_t(y) * width + x) * channels + c]; }
};

// Reads binary PPM (P6) and PGM (P5) with a maxval of 255.
inline Picture ParsePnm(const std::string& data)
{
    Picture p;
    size_t pos = 0;
    auto token = [&]() {
        while (pos < data.size()) {
            if (data[pos] == '#') {
                while (pos < data.size() && data[pos] != '\n')
                    ++pos;
            } else if (isspace(static_cast<unsigned char>(data[pos]))) {
                ++pos;
            } else {
                break;
            }
        }
        size_t start = pos;
        while (pos < data.size() && !isspace(static_cast<unsigned char>(data[pos])))
            ++pos;
        return data.substr(start, pos - start);
    };
    std::string magic = token();
    if (magic != "P6" && magic != "P5")
        return p;
    p.channels = magic == "P6" ? 3 : 1;
    p.width = std::atoi(token().c_str());
    p.height = std::atoi(token().c_str());
    int maxval = std::atoi(token().c_str());
    ++pos;
    size_t bytes = size_t(p.width) * p.height * p.channels;
    if (maxval != 255 || data.size() < pos + bytes)
        return Picture{};
    p.pixels.assign(data.begin() + static_cast<long>(pos), data.begin() + static_cast<long>(pos + bytes));
    return p;
}

// ffprobe's answers about the first video stream of a file (frames counted by decoding) and the
// file itself, as key=value: codec_name, width, height, r_frame_rate, nb_read_frames, duration,
// format_name, TAG:title (the stream's name).
inline std::map<std::string, std::string> Probe(const std::string& path)
{
    std::string out = Must({"ffprobe", "-v", "error", "-select_streams", "v:0", "-count_frames",
                            "-show_entries",
                            "stream=codec_name,width,height,r_frame_rate,nb_read_frames:stream_tags=title:format=duration,format_name",
                            "-of", "default=noprint_wrappers=1", path});
    std::map<std::string, std::string> fields;
    size_t pos = 0;
    while (pos < out.size()) {
        size_t end = out.find('\n', pos);
        std::string line = out.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            fields[line.substr(0, eq)] = line.substr(eq + 1);
        pos = end == std::string::npos ? out.size() : end + 1;
    }
    return fields;
}

}  // namespace oracle

// Byte strings join with +, for building files from parts.
inline std::vector<uint8_t> operator+(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
