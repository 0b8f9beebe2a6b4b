// The browser profile folders as the folder dialogs show them: which stored
// scripts use a folder, its size in people's units, and which folders no
// script uses.

const PROFILE_PREFIX = 'User_Data_';
const MIB = 1048576;
const KIB = 1024;

// The project id a folder belongs to: its name without the profile prefix,
// or the whole name when it has none.
export function folderProjectId(folderName) {
  const name = String(folderName ?? '');
  return name.startsWith(PROFILE_PREFIX) ? name.slice(PROFILE_PREFIX.length) : name;
}

// The names of the scripts whose non-empty project id is the folder's.
export function linkedScriptNames(folderName, scripts) {
  const id = folderProjectId(folderName);
  return (Array.isArray(scripts) ? scripts : [])
    .filter((row) => typeof row?.project_id === 'string' && row.project_id !== '' && row.project_id === id)
    .map((row) => String(row.name));
}

// Above 1 MiB in MB, above 1 KiB in KB (one decimal each), else whole bytes.
export function folderSizeText(bytes) {
  const size = Number(bytes) || 0;
  if (size > MIB) return `${(size / MIB).toFixed(1)} MB`;
  if (size > KIB) return `${(size / KIB).toFixed(1)} KB`;
  return `${size} B`;
}

// Folders that no script uses and that no running browser holds, in listing order.
export function unlinkedFolderNames(dirs, scripts) {
  return (Array.isArray(dirs) ? dirs : [])
    .filter((dir) => !dir.in_use && linkedScriptNames(dir.name, scripts).length === 0)
    .map((dir) => dir.name);
}
