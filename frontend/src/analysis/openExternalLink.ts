import { invoke } from '../bridge';
import { isWebAddress } from '../shared/openExternal';

// Opens a web page through the shell plugin; only http and https addresses leave the app.
export async function openExternalLink(url: string): Promise<void> {
  if (!isWebAddress(url)) return;
  try {
    await invoke('plugin:shell|open', { path: url });
  } catch (failure) {
    console.error('Failed to open external link:', failure);
  }
}
