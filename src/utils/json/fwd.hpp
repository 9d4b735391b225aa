#pragma once

// For headers that declare a record's `read_json` and `write_json`.
namespace quorvel::utils::json {
class Reader;
class Writer;
}  // namespace quorvel::utils::json
