#include "journal/SqliteStatement.h"

#include <sqlite3.h>

#include <utility>

namespace veltro {

CSqliteStatement::~CSqliteStatement() {
    sqlite3_finalize(m_stmt);
}

CSqliteStatement::CSqliteStatement(CSqliteStatement&& other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr)) {}

CSqliteStatement& CSqliteStatement::operator=(CSqliteStatement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

int CSqliteStatement::Prepare(sqlite3* db, std::string_view sql) {
    sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
    return sqlite3_prepare_v3(db, sql.data(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &m_stmt, nullptr);
}

void CSqliteStatement::Reset() {
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

void CSqliteStatement::Bind(int index, std::int64_t value) {
    sqlite3_bind_int64(m_stmt, index, value);
}

void CSqliteStatement::Bind(int index, double value) {
    sqlite3_bind_double(m_stmt, index, value);
}

void CSqliteStatement::Bind(int index, std::string_view text) {
    sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void CSqliteStatement::Bind(int index, std::u16string_view text) {
    sqlite3_bind_text16(m_stmt, index, text.data(), static_cast<int>(text.size() * 2),
                        SQLITE_TRANSIENT);
}

void CSqliteStatement::Bind(int index, std::span<const std::uint8_t> blob) {
    // An empty blob stays a blob, not NULL.
    static const std::uint8_t kNothing = 0;
    sqlite3_bind_blob64(m_stmt, index, blob.empty() ? &kNothing : blob.data(), blob.size(),
                        SQLITE_TRANSIENT);
}

void CSqliteStatement::BindNull(int index) {
    sqlite3_bind_null(m_stmt, index);
}

int CSqliteStatement::Step() {
    return sqlite3_step(m_stmt);
}

bool CSqliteStatement::IsNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::int64_t CSqliteStatement::Int(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

double CSqliteStatement::Real(int column) const {
    return sqlite3_column_double(m_stmt, column);
}

std::string CSqliteStatement::Text(int column) const {
    const auto* text = sqlite3_column_text(m_stmt, column);
    const int size = sqlite3_column_bytes(m_stmt, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
                : std::string();
}

std::u16string CSqliteStatement::Text16(int column) const {
    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(m_stmt, column));
    const int size = sqlite3_column_bytes16(m_stmt, column);
    return text ? std::u16string(text, static_cast<std::size_t>(size) / 2) : std::u16string();
}

std::vector<std::uint8_t> CSqliteStatement::Blob(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
}

std::optional<int> CSqliteStatement::OptionalInt(int column) const {
    if (IsNull(column)) {
        return std::nullopt;
    }
    return static_cast<int>(Int(column));
}

std::optional<std::string> CSqliteStatement::OptionalText(int column) const {
    if (IsNull(column)) {
        return std::nullopt;
    }
    return Text(column);
}

}  // namespace veltro
