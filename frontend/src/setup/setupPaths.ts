import { invoke } from '../bridge';

export const DATABASE_FILE_SUFFIX = '/quorvel.db';

// A path that does not name a database file gets the default file name.
export function completeDatabasePath(path: string): string {
  return path !== '' && !path.endsWith('.db') ? path + DATABASE_FILE_SUFFIX : path;
}

export async function defaultDatabasePath(): Promise<string> {
  try {
    return await invoke<string>('get_default_database_path_for_setup');
  } catch (failure) {
    console.error('Failed to get default database path:', failure);
  }
  try {
    return (await invoke<string>('get_config_directory_path')) + DATABASE_FILE_SUFFIX;
  } catch (failure) {
    console.error('Failed to get config directory:', failure);
  }
  return '';
}
