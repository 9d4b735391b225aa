#pragma once

namespace quorvel::database {

// The name of a file system layer over SQLite's default one, registered on
// first use, that writes the frames a transaction appends to its write-ahead
// log when it commits, in one system call for up to 64 KiB, instead of two a
// frame (a frame's header and its page). Frames are on file before the commit
// returns, so every connection of the process, and a crash of it, sees what
// it would without the layer. A database file only tells its log when a write
// transaction ends; every other file passes straight through. Empty (the
// default layer) when it cannot be registered. Not for a connection in
// exclusive locking mode, whose transactions end without telling the file.
const char* batched_log_writes_vfs();

}  // namespace quorvel::database
