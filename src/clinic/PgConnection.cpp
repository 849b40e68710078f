#include "clinic/PgConnection.h"

#include <libpq-fe.h>

#include <array>
#include <cstdlib>

namespace veltro {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

void CPgResult::Free::operator()(pg_result* result) const {
    PQclear(result);
}

CPgResult::CPgResult(pg_result* result) : m_result(result) {}

int CPgResult::Rows() const {
    return m_result ? PQntuples(m_result.get()) : 0;
}

bool CPgResult::IsNull(int row, int column) const {
    return PQgetisnull(m_result.get(), row, column) != 0;
}

std::string CPgResult::Text(int row, int column) const {
    return std::string(PQgetvalue(m_result.get(), row, column),
                       static_cast<std::size_t>(PQgetlength(m_result.get(), row, column)));
}

long long CPgResult::Int(int row, int column) const {
    return std::strtoll(PQgetvalue(m_result.get(), row, column), nullptr, 10);
}

std::optional<long long> CPgResult::OptionalInt(int row, int column) const {
    if (IsNull(row, column)) {
        return std::nullopt;
    }
    return Int(row, column);
}

std::optional<std::string> CPgResult::OptionalText(int row, int column) const {
    if (IsNull(row, column)) {
        return std::nullopt;
    }
    return Text(row, column);
}

std::vector<unsigned char> CPgResult::Bytes(int row, int column) const {
    const std::string text = Text(row, column);
    std::vector<unsigned char> bytes;
    if (text.size() < 2 || text[0] != '\\' || text[1] != 'x') {
        return bytes;
    }
    bytes.reserve((text.size() - 2) / 2);
    for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<unsigned char>(HexValue(text[i]) * 16 + HexValue(text[i + 1])));
    }
    return bytes;
}

CPgConnection::CPgConnection() = default;

CPgConnection::~CPgConnection() {
    Close();
}

bool CPgConnection::Connect(const std::string& conninfo, const std::string& applicationName) {
    Close();
    m_fault = {};
    // Ours first: whatever the connection string says comes after and wins. The keep-alives
    // and the user time-out end a call that waits on a server gone from the network.
    const std::array<const char*, 9> keywords = {
        "connect_timeout",     "keepalives",       "keepalives_idle",
        "keepalives_interval", "keepalives_count", "tcp_user_timeout",
        "application_name",    "dbname",           nullptr};
    const std::array<const char*, 9> values = {
        "10", "1", "20", "5", "3", "60000", applicationName.c_str(), conninfo.c_str(), nullptr};
    m_conn = PQconnectdbParams(keywords.data(), values.data(), 1);
    if (m_conn == nullptr) {
        m_fault = {ServerFault::Kind::Unreachable, "out of memory"};
        return false;
    }
    if (PQstatus(m_conn) != CONNECTION_OK) {
        m_fault = ConnectFault(PQerrorMessage(m_conn), PQconnectionNeedsPassword(m_conn) != 0);
        Close();
        return false;
    }
    // The server's notices ("already exists, skipping") are for people at psql, not our logs.
    PQsetNoticeProcessor(
        m_conn, [](void*, const char*) {}, nullptr);
    // UTF-8 and UTC whatever the server's defaults, so that texts compare as sent.
    if (!Run("SET client_encoding = 'UTF8'; SET TIME ZONE 'UTC'")) {
        return false;
    }
    return true;
}

void CPgConnection::Close() {
    if (m_conn != nullptr) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

bool CPgConnection::IsOpen() const {
    return m_conn != nullptr && PQstatus(m_conn) == CONNECTION_OK;
}

int CPgConnection::ServerVersion() const {
    return m_conn ? PQserverVersion(m_conn) : 0;
}

bool CPgConnection::FailConnection(const std::string& what) {
    m_fault = {ServerFault::Kind::Unreachable, what};
    if (m_conn != nullptr) {
        const std::string message = OneLine(PQerrorMessage(m_conn));
        if (!message.empty()) {
            m_fault.reason += ": " + message;
        }
    }
    Close();
    return false;
}

bool CPgConnection::FailStatement(pg_result* result) {
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const char* message = result ? PQresultErrorMessage(result) : "";
    if (message == nullptr || *message == '\0') {
        message = PQerrorMessage(m_conn);
    }
    m_fault = StatementFault(state ? state : "", message);
    PQclear(result);
    if (PQstatus(m_conn) != CONNECTION_OK) {
        Close();
    }
    return false;
}

std::optional<CPgResult> CPgConnection::Exec(const std::string& sql) {
    return Exec(sql, {});
}

std::optional<CPgResult> CPgConnection::Exec(const std::string& sql,
                                             const std::vector<PgParam>& params) {
    if (m_conn == nullptr) {
        if (!m_fault) {
            m_fault = {ServerFault::Kind::Unreachable, "not connected"};
        }
        return std::nullopt;
    }
    pg_result* result = nullptr;
    if (params.empty()) {
        result = PQexec(m_conn, sql.c_str());
    } else {
        std::vector<const char*> values;
        values.reserve(params.size());
        for (const auto& p : params) {
            values.push_back(p ? p->c_str() : nullptr);
        }
        result = PQexecParams(m_conn, sql.c_str(), static_cast<int>(values.size()), nullptr,
                              values.data(), nullptr, nullptr, 0);
    }
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        FailStatement(result);
        return std::nullopt;
    }
    return CPgResult(result);
}

bool CPgConnection::CopyIn(const std::string& copySql, const std::string& data) {
    if (m_conn == nullptr) {
        m_fault = {ServerFault::Kind::Unreachable, "not connected"};
        return false;
    }
    pg_result* start = PQexec(m_conn, copySql.c_str());
    if (start == nullptr || PQresultStatus(start) != PGRES_COPY_IN) {
        return FailStatement(start);
    }
    PQclear(start);
    if (PQputCopyData(m_conn, data.data(), static_cast<int>(data.size())) != 1 ||
        PQputCopyEnd(m_conn, nullptr) != 1) {
        return FailConnection("the server stopped taking the copy");
    }
    bool ok = true;
    // The copy's own result, then nothing; an error result says why it failed.
    while (pg_result* result = PQgetResult(m_conn)) {
        if (PQresultStatus(result) != PGRES_COMMAND_OK) {
            if (ok) {
                ok = false;
                FailStatement(result);
                if (m_conn == nullptr) {
                    return false;
                }
                continue;
            }
        }
        PQclear(result);
    }
    return ok;
}

void AppendCopyText(std::string& out, const std::string& text) {
    for (char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
}

void AppendCopyBytes(std::string& out, const std::vector<unsigned char>& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\\\x";
    for (unsigned char b : bytes) {
        out += kHex[b >> 4];
        out += kHex[b & 0x0f];
    }
}

}  // namespace veltro
