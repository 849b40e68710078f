#pragma once
// A scratch folder on the real file system, and helpers to read back what was written.

#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace veltro::test {

class ScratchDir {
public:
    ScratchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "veltro-tf-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            m_path = pattern;
        }
    }
    ~ScratchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

private:
    std::filesystem::path m_path;
};

// A tmpfs of a few pages, mounted for the life of the object, so that a disk can really be
// filled. Needs the right to mount (root); Reason() says why not otherwise.
class SmallTmpfs {
public:
    explicit SmallTmpfs(std::size_t bytes = 64 * 1024) {
        if (m_dir.path().empty()) {
            m_reason = "no scratch folder";
            return;
        }
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
        if (::mount("tmpfs", m_dir.path().c_str(), "tmpfs", 0, options.c_str()) != 0) {
            m_reason = std::string("cannot mount a small tmpfs (") + std::strerror(errno) +
                       "); filling a disk needs root";
            return;
        }
        m_mounted = true;
    }
    ~SmallTmpfs() {
        if (m_mounted) {
            ::umount2(m_dir.path().c_str(), MNT_DETACH);
        }
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Reason() const { return m_reason; }
    std::filesystem::path operator/(const std::string& name) const { return m_dir / name; }

    // Writes a filler file until the file system refuses another byte.
    bool Fill() const {
        std::FILE* filler = std::fopen((m_dir / "filler").c_str(), "wb");
        if (filler == nullptr) {
            return false;
        }
        std::setvbuf(filler, nullptr, _IONBF, 0);
        const std::vector<char> block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
        }
        while (std::fwrite(block.data(), 1, 1, filler) == 1) {
        }
        std::fclose(filler);
        return true;
    }

private:
    ScratchDir m_dir;
    bool m_mounted = false;
    std::string m_reason;
};

inline std::vector<unsigned char> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The names in a folder, sorted.
inline std::vector<std::string> FileNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

inline std::vector<unsigned char> Bytes(const std::string& s) {
    return {s.begin(), s.end()};
}

// Code page 0 follows LC_CTYPE; this pins it for one test.
class ScopedLocale {
public:
    explicit ScopedLocale(const char* name) : m_previous(std::setlocale(LC_ALL, nullptr)) {
        m_ok = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, m_previous.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;
    bool ok() const { return m_ok; }

private:
    std::string m_previous;
    bool m_ok = false;
};

}  // namespace veltro::test
