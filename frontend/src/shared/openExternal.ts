import { invoke } from '../bridge';
import { failureText } from '../bridge/errors';

export function isWebAddress(address: string): boolean {
  try {
    const { protocol } = new URL(address);
    return protocol === 'http:' || protocol === 'https:';
  } catch {
    return false;
  }
}

// The back end starts nothing on its own machine for a page shown in a
// browser, which may sit on another screen; such a page opens links itself.
export function refusedForBrowser(failure: unknown): boolean {
  return failureText(failure, '').includes('nothing is opened on the serving machine');
}

function openInTab(address: string): void {
  window.open(address, '_blank', 'noopener,noreferrer');
}

function openOr(address: string, open: () => Promise<unknown>, onFailure?: (failure: unknown) => void): Promise<void> {
  if (!isWebAddress(address)) return Promise.resolve();
  return open().then(
    () => undefined,
    (failure) => {
      if (!refusedForBrowser(failure)) onFailure?.(failure);
      openInTab(address);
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

// The same through the shell plugin, with no browser window when it fails,
// unless the page is in a browser.
export async function openExternalLink(url: string): Promise<void> {
  if (!isWebAddress(url)) return;
  try {
    await invoke('plugin:shell|open', { path: url });
  } catch (failure) {
    if (refusedForBrowser(failure)) openInTab(url);
    else console.error('Failed to open external link:', failure);
  }
}
