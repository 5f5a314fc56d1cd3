#pragma once
// Output written under a temporary name beside its final name and renamed over it once
// complete: a failed run leaves an earlier file as it was, and nothing cut short ever carries
// the final name. The temporary name is hidden and never matches a data file's pattern.
#include <filesystem>

namespace files {

// Creates a new file beside `target` named "." + file name + ".part-<pid>-<n>", open for
// writing (reading too with `readWrite`). Returns the descriptor, or -1 with errno set.
// `temporary` receives the path (empty on failure). Fails as opening `target` for writing
// would when it is a folder or a file that may not be written.
int CreateTemporaryBeside(const std::filesystem::path& target, std::filesystem::path& temporary,
                          bool readWrite = false);

// Renames `temporary` over `target`; 0 or the errno of the failure (the temporary file is
// removed then).
int CommitTemporary(const std::filesystem::path& temporary, const std::filesystem::path& target);

// Puts the file at `path` on the disk (for a file another library wrote and closed); 0 or the
// errno of the failure, which may be a write error the system reports only now.
int SyncFile(const std::filesystem::path& path);

// Removes a temporary file that will not be committed (nothing when `temporary` is empty).
void DiscardTemporary(const std::filesystem::path& temporary);

} // namespace files
