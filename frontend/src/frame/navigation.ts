export type ViewId = 'dashboard' | 'analysis' | 'analytics' | 'ai' | 'backtesting' | 'trading' | 'settings';

export const NAVIGATION_REQUEST = 'quorvel:navigation:request';
// Sent where a view sends the user to the wallet settings.
export const NAVIGATE_TO_SETTINGS = 'navigate-to-settings';

export interface NavigationRequest {
  view?: unknown;
  mint?: unknown;
  tokenData?: unknown;
}

export interface FrameNavigation {
  activeView: ViewId;
  selectedMint: string;
  tradeTokenData: unknown;
}

export function changeView(nav: FrameNavigation, view: ViewId): FrameNavigation {
  if (nav.activeView === 'analysis' && view !== 'analysis') {
    return { activeView: view, selectedMint: '', tradeTokenData: null };
  }
  return { ...nav, activeView: view };
}

// Views ask to open a token in Live Charts or Trading; anything else is ignored.
export function applyNavigationRequest(nav: FrameNavigation, request: NavigationRequest | null): FrameNavigation {
  if (!request || typeof request.mint !== 'string' || request.mint === '') return nav;
  if (request.view === 'analysis') {
    return { activeView: 'analysis', selectedMint: request.mint, tradeTokenData: request.tokenData ?? null };
  }
  if (request.view === 'trading') {
    return { activeView: 'trading', selectedMint: request.mint, tradeTokenData: null };
  }
  return nav;
}
