/*
 * Builds the inputs of snapshot tests and reads back whole states for comparison. The zip writer
 * assembles archives in memory, so headers can claim a size or checksum that the content does not
 * have. The database builder makes a real SQLite file in the temporary folder, returns its bytes
 * and removes it. The readers turn a database or a folder into ordered maps, so two states can be
 * compared with a plain equality test.
 */
#include "support/snapshot_fixture.h"

#include <zlib.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "app/db.h"
#include "platform/zip_archive.h"

namespace drillwise::testing {

namespace fs = std::filesystem;

namespace {

// Low byte first, as zip headers require: 0x0800 is written as 00 08. Bits above the lowest 16 are
// dropped.
void _u16(std::string& out, uint32_t v) {
    out.push_back(char(v & 0xff));
    out.push_back(char((v >> 8) & 0xff));
}

void _u32(std::string& out, uint32_t v) {
    _u16(out, v & 0xffff);
    _u16(out, v >> 16);
}

// Negative window bits make zlib leave out its own header and trailer, because a zip member holds
// the bare deflate stream.
std::string _raw_deflate(const std::string& in) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound gives enough room to finish in a single call, so any result but Z_STREAM_END
    // below is an error.
    std::string out(deflateBound(&zs, in.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = static_cast<uInt>(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

}  // namespace

// Writes each member's local header and data to `out` while collecting its directory entry in
// `central`, which is appended after the last member. Sizes and offsets are held in 32 bits, so
// the archive must stay below 4 GiB.
std::string make_zip(const std::vector<ZipEntry>& entries) {
    std::string out, central;
    for (const auto& e : entries) {
        const std::string data = e.deflate ? _raw_deflate(e.content) : e.content;
        // The checksum covers the unpacked content, even for a deflated member. Only it and the
        // unpacked size can be overridden; the packed size is always the real one, so a reader can
        // still find the next header.
        const uint32_t crc = e.claimed_crc.value_or(
            static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(e.content.data()), uInt(e.content.size()))));
        const uint32_t size = e.claimed_size.value_or(static_cast<uint32_t>(e.content.size()));
        const uint32_t method = e.deflate ? 8 : 0;
        // Taken before the local header is appended, since the directory entry must point at that
        // header's first byte.
        const uint32_t offset = static_cast<uint32_t>(out.size());
        // A DOS date keeps the years since 1980 above bit 9, then the month and the day: 46 stands
        // for 2026.
        constexpr uint32_t TIME = 0, DATE = (46 << 9) | (1 << 5) | 1;  // 2026-01-01 00:00
        _u32(out, 0x04034b50);
        _u16(out, 20);
        _u16(out, 0x0800);  // names in UTF-8
        _u16(out, method);
        _u16(out, TIME);
        _u16(out, DATE);
        _u32(out, crc);
        _u32(out, static_cast<uint32_t>(data.size()));
        _u32(out, size);
        _u16(out, static_cast<uint32_t>(e.name.size()));
        _u16(out, 0);
        out += e.name;
        out += data;

        _u32(central, 0x02014b50);
        _u16(central, (3 << 8) | 20);  // made on Unix
        _u16(central, 20);
        _u16(central, 0x0800);
        _u16(central, method);
        _u16(central, TIME);
        _u16(central, DATE);
        _u32(central, crc);
        _u32(central, static_cast<uint32_t>(data.size()));
        _u32(central, size);
        _u16(central, static_cast<uint32_t>(e.name.size()));
        _u16(central, 0);
        _u16(central, 0);
        _u16(central, 0);
        _u16(central, 0);
        // The upper half of the external attributes carries the Unix mode, type bits included:
        // 0100644 is 0x81a4 and is stored as 0x81a40000. Readers interpret it this way because the
        // entry says it was made on Unix.
        _u32(central, e.unix_mode << 16);
        _u32(central, offset);
        central += e.name;
    }
    const uint32_t central_offset = static_cast<uint32_t>(out.size());
    out += central;
    // More members than the end record can count: the Zip64 end record and its locator
    // hold the count, the end record says 0xffff.
    const bool zip64 = entries.size() >= 0xffff;
    // Exactly 0xffff members already need Zip64, because that value in the end record means "look
    // in the Zip64 record".
    if (zip64) {
        const uint32_t record_offset = static_cast<uint32_t>(out.size());
        const auto u64 = [&out](uint64_t v) {
            _u32(out, static_cast<uint32_t>(v));
            _u32(out, static_cast<uint32_t>(v >> 32));
        };
        _u32(out, 0x06064b50);
        // The record's length without its signature and this field: 2 + 2 + 4 + 4 + 4 * 8 = 44. It
        // must change if fields are added below.
        u64(44);
        _u16(out, (3 << 8) | 45);
        _u16(out, 45);
        _u32(out, 0);
        _u32(out, 0);
        u64(entries.size());
        u64(entries.size());
        u64(central.size());
        u64(central_offset);
        _u32(out, 0x07064b50);
        _u32(out, 0);
        // The locator sits directly before the end record, where readers look for it, and leads
        // them back to the Zip64 record.
        u64(record_offset);
        _u32(out, 1);
    }
    _u32(out, 0x06054b50);
    _u16(out, 0);
    _u16(out, 0);
    _u16(out, zip64 ? 0xffff : static_cast<uint32_t>(entries.size()));
    _u16(out, zip64 ? 0xffff : static_cast<uint32_t>(entries.size()));
    _u32(out, static_cast<uint32_t>(central.size()));
    _u32(out, central_offset);
    _u16(out, 0);
    return out;
}

std::string study_database_bytes() { return study_database_bytes(""); }

std::string study_database_bytes(const std::string& sql, std::optional<int> user_version) {
    std::random_device rd;
    const fs::path file = fs::temp_directory_path() / ("drillwise-study-" + std::to_string(rd()) + ".db");
    {
        db::Connection conn = db::connect(file.string());
        conn.execute("INSERT INTO problems (slug, title, lists, list_positions) VALUES ('two-sum', 'Two Sum', "
                     "'[\"neetcode150\"]', '{\"neetcode150\": 0}')");
        // Relies on the problem inserted above getting id 1, the first in a fresh database.
        conn.execute("INSERT INTO progress (problem_id, solved_status) VALUES (1, 1)");
        conn.commit();
        if (!sql.empty()) {
            conn.execute_script(sql);
            conn.commit();
        }
        // Applied after the script, so it wins over a user_version set by `sql`.
        if (user_version) {
            conn.execute("PRAGMA user_version = " + std::to_string(*user_version));
            conn.commit();
        }
        // Moves everything from the write-ahead log into the main file, the only one read below.
        // The block then closes the connection before the file is read and deleted.
        conn.query("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    std::string bytes = read_file(file);
    std::error_code ec;
    // The error code overload keeps a missing side file from throwing.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(file.string() + suffix, ec);
    return bytes;
}

TableRows table_rows(const fs::path& db_path) {
    db::Connection conn(db_path.string());
    TableRows out;
    for (const char* table : db::ALL_TABLES) {
        // Creates the entry even for an empty table, so a table without rows still appears in the
        // result.
        auto& rows = out[table];
        for (const auto& row : conn.query(std::string("SELECT * FROM ") + table + " ORDER BY rowid"))
            rows.push_back(row.values());
    }
    return out;
}

TableRows without_device_id(TableRows rows) {
    // Indexing adds an empty entry when the table is absent, so pass both sides of a comparison
    // through this function.
    auto& state = rows["cloud_sync_state"];
    std::erase_if(state, [](const std::vector<db::Value>& row) {
        return !row.empty() && row[0].is_text() && row[0].as_text() == "device_id";
    });
    return rows;
}

// A missing folder gives the same empty map as an empty one. The trailing "/" keeps a folder "a/"
// distinct from a file "a".
std::map<std::string, std::string> file_tree(const fs::path& dir) {
    std::map<std::string, std::string> out;
    if (!fs::exists(dir)) return out;
    for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = it->path().lexically_relative(dir).generic_string();
        // Tested first because is_directory follows links and would list a link to a folder as a
        // folder. The iterator does not descend into such links by default.
        if (it->is_symlink())
            out[rel] = "-> " + fs::read_symlink(it->path()).string();
        else if (it->is_directory())
            out[rel + "/"] = "";
        else
            out[rel] = read_file(it->path());
    }
    return out;
}

// Names are listed as the reader reports them, so a name that occurs twice appears twice.
std::vector<std::string> zip_member_names(const fs::path& path) {
    std::vector<std::string> names;
    const auto reader = platform::ZipReader::open_file(path);
    for (const auto& m : reader.members()) names.push_back(m.name);
    return names;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const fs::path& path, const std::string& content) {
    // A bare file name has no parent path, so there is no folder to create.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace drillwise::testing
