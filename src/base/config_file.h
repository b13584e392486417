// ConfigFile: an INI file ("[Section]" and "key=value" lines) whose every Set reaches the
// disk at once (through a temporary file renamed over the old one).
//
// Sections and keys are matched without regard to case; the first occurrence wins. Lines
// the reader does not understand (garbage, a "[" without "]", a value with an opening
// quote and no closing one) stop the reading: what came before is used, one warning names
// the file and line, and every line of the file, understood or not, is written back as it
// was, so a damaged file is never replaced by a half-read version.
//
// Thread-safe: reads and writes may come from several threads.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

class ConfigFile {
public:
    ConfigFile() = default;
    ConfigFile(const ConfigFile&) = delete;
    ConfigFile& operator=(const ConfigFile&) = delete;

    // Reads the file. With openAlways, a missing file is created empty. True on success.
    bool Open(const std::string& path, bool openAlways = false);
    // Creates (truncates) the file. True on success.
    bool Create(const std::string& path);
    void Close();
    bool IsOpen() const;
    std::string GetPath() const;
    // True when the last Open met a line it could not read.
    bool HadReadError() const;
    // Far beyond any value the program writes (addresses, keys, x264 options).
    static constexpr size_t kMaxLineLength = 1 << 16;

    std::optional<std::string> GetString(const std::string& section, const std::string& key) const;
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& def) const;
    // Integers are read from the leading digits of the value ("128" and 128 alike); a
    // value without digits gives the default.
    int GetInt(const std::string& section, const std::string& key, int def = 0) const;
    float GetFloat(const std::string& section, const std::string& key, float def = 0.0f) const;
    bool HasKey(const std::string& section, const std::string& key) const;

    // Each returns false (with a warning) when the file could not be written.
    bool SetString(const std::string& section, const std::string& key, const std::string& value);
    bool SetInt(const std::string& section, const std::string& key, int value);
    bool SetFloat(const std::string& section, const std::string& key, float value);

private:
    enum class LineKind { Other, Section, Key };
    struct Line {
        LineKind kind = LineKind::Other;
        std::string section; // for Key lines: the section it belongs to
        std::string key;
        std::string value;
        std::string raw;
    };

    bool Parse(const std::string& text);
    const Line* Find(const std::string& section, const std::string& key) const;
    bool WriteOut() const;

    mutable std::mutex mutex;
    std::string path;
    bool bOpen = false;
    bool bReadError = false;
    std::vector<Line> lines;
    size_t validEnd = 0; // index of the first line that could not be read (or size)
};
