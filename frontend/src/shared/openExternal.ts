import { invoke } from '../bridge';

export function isWebAddress(address: string): boolean {
  try {
    const { protocol } = new URL(address);
    return protocol === 'http:' || protocol === 'https:';
  } catch {
    return false;
  }
}

// Opens a web page in the system's browser, or in a new browser window when the
// back end cannot. Addresses other than http and https are never opened.
export async function openExternal(address: string): Promise<void> {
  if (!isWebAddress(address)) return;
  try {
    await invoke('open_url', { url: address });
  } catch {
    window.open(address, '_blank', 'noopener,noreferrer');
  }
}
