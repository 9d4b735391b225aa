import { invoke } from '../bridge';

export function isWebAddress(address: string): boolean {
  try {
    const { protocol } = new URL(address);
    return protocol === 'http:' || protocol === 'https:';
  } catch {
    return false;
  }
}

function openOr(address: string, open: () => Promise<unknown>, onFailure?: (failure: unknown) => void): Promise<void> {
  if (!isWebAddress(address)) return Promise.resolve();
  return open().then(
    () => undefined,
    (failure) => {
      onFailure?.(failure);
      window.open(address, '_blank', 'noopener,noreferrer');
    },
  );
}

// Opens a web page in the system's browser, or in a new browser window when the
// back end cannot. Addresses other than http and https are never opened.
export function openExternal(address: string): Promise<void> {
  return openOr(address, () => invoke('open_url', { url: address }));
}

// The same through the shell's opener plugin.
export function openWithOpener(address: string, onFailure?: (failure: unknown) => void): Promise<void> {
  return openOr(address, () => invoke('plugin:opener|open_url', { url: address, with: null }), onFailure);
}

// The same through the shell plugin, with no browser window when it fails.
export async function openExternalLink(url: string): Promise<void> {
  if (!isWebAddress(url)) return;
  try {
    await invoke('plugin:shell|open', { path: url });
  } catch (failure) {
    console.error('Failed to open external link:', failure);
  }
}
