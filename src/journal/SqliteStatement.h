#pragma once
// A prepared statement that finalises itself, with the few bind and column helpers the journal
// uses.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace veltro {

class CSqliteStatement {
public:
    CSqliteStatement() = default;
    ~CSqliteStatement();
    CSqliteStatement(CSqliteStatement&& other) noexcept;
    CSqliteStatement& operator=(CSqliteStatement&& other) noexcept;
    CSqliteStatement(const CSqliteStatement&) = delete;
    CSqliteStatement& operator=(const CSqliteStatement&) = delete;

    // SQLite's result code.
    int Prepare(sqlite3* db, std::string_view sql);
    bool IsPrepared() const { return m_stmt != nullptr; }

    // Ready for new bindings; keeps the compiled statement.
    void Reset();

    void Bind(int index, std::int64_t value);
    void Bind(int index, double value);
    void Bind(int index, std::string_view text);
    void Bind(int index, std::u16string_view text);
    void Bind(int index, std::span<const std::uint8_t> blob);
    void BindNull(int index);
    template <typename T>
    void Bind(int index, const std::optional<T>& value) {
        if (value) {
            Bind(index, *value);
        } else {
            BindNull(index);
        }
    }
    void Bind(int index, int value) { Bind(index, static_cast<std::int64_t>(value)); }
    void Bind(int index, const std::string& text) { Bind(index, std::string_view(text)); }
    void Bind(int index, const char* text) { Bind(index, std::string_view(text)); }

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int Step();

    bool IsNull(int column) const;
    std::int64_t Int(int column) const;
    double Real(int column) const;
    std::string Text(int column) const;
    std::u16string Text16(int column) const;
    std::vector<std::uint8_t> Blob(int column) const;
    std::optional<int> OptionalInt(int column) const;
    std::optional<std::string> OptionalText(int column) const;

private:
    sqlite3_stmt* m_stmt = nullptr;
};

}  // namespace veltro
