const TOKEN_KEY = 'quorvel-bridge-token';

type PageAddress = Pick<Location, 'protocol' | 'host' | 'search' | 'pathname' | 'hash'>;

// The server gives the page its token in the page's own address. The page
// takes it out of the address (and so out of the history and the address bar)
// and keeps it for the tab's session, where a reload finds it again.
export function takePageToken(
  location: PageAddress,
  history: Pick<History, 'replaceState' | 'state'>,
  storage: Pick<Storage, 'getItem' | 'setItem'>,
): string {
  const search = new URLSearchParams(location.search);
  const given = search.get('token');
  if (given === null) return storage.getItem(TOKEN_KEY) ?? '';
  storage.setItem(TOKEN_KEY, given);
  search.delete('token');
  const rest = search.toString();
  history.replaceState(history.state, '', `${location.pathname}${rest ? `?${rest}` : ''}${location.hash}`);
  return given;
}

export function bridgeUrl(location: Pick<Location, 'protocol' | 'host'>, token: string): string {
  const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
  return `${scheme}://${location.host}/ipc?token=${encodeURIComponent(token)}`;
}
