#pragma once
// One connection to a PostgreSQL server through libpq, and the results it gives, each freed
// once. Every call blocks, bounded by the time-outs Connect sets: the sync runs in a process or
// on a thread of its own, never where a record is acknowledged.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clinic/ServerFault.h"

struct pg_conn;
struct pg_result;

namespace veltro {

class CPgResult {
public:
    CPgResult() = default;
    explicit CPgResult(pg_result* result);

    bool Valid() const { return m_result != nullptr; }
    int Rows() const;
    bool IsNull(int row, int column) const;
    std::string Text(int row, int column) const;
    long long Int(int row, int column) const;
    std::optional<long long> OptionalInt(int row, int column) const;
    std::optional<std::string> OptionalText(int row, int column) const;
    // A bytea column in its hex text form ("\x0102...").
    std::vector<unsigned char> Bytes(int row, int column) const;

private:
    struct Free {
        void operator()(pg_result* result) const;
    };
    std::unique_ptr<pg_result, Free> m_result;
};

// A statement's parameter: text, or SQL NULL.
using PgParam = std::optional<std::string>;

class CPgConnection {
public:
    CPgConnection();
    ~CPgConnection();
    CPgConnection(const CPgConnection&) = delete;
    CPgConnection& operator=(const CPgConnection&) = delete;

    // conninfo: a connection string or URI, as libpq takes it; its own settings win over the
    // time-outs and keep-alives this adds. False with Fault() set when no session came of it.
    bool Connect(const std::string& conninfo, const std::string& applicationName);
    void Close();
    bool IsOpen() const;
    const ServerFault& Fault() const { return m_fault; }

    // A statement without parameters, or with text parameters $1, $2, ...; std::nullopt and
    // Fault() set on failure. A failure of the connection itself closes it.
    std::optional<CPgResult> Exec(const std::string& sql);
    std::optional<CPgResult> Exec(const std::string& sql, const std::vector<PgParam>& params);
    bool Run(const std::string& sql) { return Exec(sql).has_value(); }

    // COPY ... FROM STDIN with data in COPY's text format, sent in one go.
    bool CopyIn(const std::string& copySql, const std::string& data);

    // The server's own version number (150004), 0 when not connected.
    int ServerVersion() const;

private:
    bool FailStatement(pg_result* result);
    bool FailConnection(const std::string& what);

    pg_conn* m_conn = nullptr;
    ServerFault m_fault;
};

// Quotes text as a COPY text-format field: backslash, tab and line breaks escaped.
void AppendCopyText(std::string& out, const std::string& text);
// "\\x0102..." in COPY text format.
void AppendCopyBytes(std::string& out, const std::vector<unsigned char>& bytes);

}  // namespace veltro
