import { act, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { Dashboard } from '../../src/radar/Dashboard';
import { RadarLoading } from '../../src/radar/RadarLoading';
import { TokensRadarList } from '../../src/radar/TokensRadarList';
import { TokenStoreContext } from '../../src/store/storeContext';
import { createTokenStore, type TokenStore } from '../../src/store/tokenStore';
import { fakeBridge } from './fakeBridge';

let store: TokenStore;

function withStore(children: ReactNode) {
  return <TokenStoreContext.Provider value={store}>{children}</TokenStoreContext.Provider>;
}

const advance = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
// Radar events reach the store at the next animation frame.
const FRAME_MS = 16;
const heading = () => document.querySelector('.page-card-title')?.textContent;
const row = (mint: string, score: number) => ({ mint, symbol: mint, comprehensive_score: score });

beforeEach(() => {
  vi.useFakeTimers();
  store = createTokenStore();
});

describe('Dashboard', () => {
  it('draws "Loading..." first, reports itself active and asks for the radar 500 ms later', async () => {
    const container = document.body.appendChild(document.createElement('div'));
    const drawn: string[] = [];
    new MutationObserver((records) => {
      for (const record of records) record.addedNodes.forEach((node) => drawn.push(node.textContent ?? ''));
    }).observe(container, { childList: true, subtree: true });

    render(withStore(<Dashboard onSelectToken={vi.fn()} />), { container });
    await advance(0);
    expect(drawn[0]).toBe('Loading...');
    expect(container.textContent).not.toContain('Loading...');
    expect(fakeBridge.callsOf('set_dashboard_active_state')).toEqual([
      { cmd: 'set_dashboard_active_state', args: { active: true } },
    ]);
    await advance(499);
    expect(fakeBridge.callsOf('initialize_radar')).toEqual([]);
    await advance(1);
    expect(fakeBridge.callsOf('initialize_radar')).toEqual([{ cmd: 'initialize_radar', args: {} }]);
  });

  it('does not ask for the radar when closed within 500 ms, and ignores failures', async () => {
    fakeBridge.answer('set_dashboard_active_state', () => {
      throw 'invalid args';
    });
    const view = render(withStore(<Dashboard onSelectToken={vi.fn()} />));
    await advance(400);
    view.unmount();
    await advance(1_000);
    expect(fakeBridge.callsOf('initialize_radar')).toEqual([]);
    expect(console.error).not.toHaveBeenCalled();
  });
});

describe('TokensRadarList', () => {
  it('shows the loading panel for 3 s while the store loads with no rows, then the empty card', async () => {
    render(withStore(<TokensRadarList onSelectToken={vi.fn()} />));
    await advance(0);
    expect(screen.getByText('Nettoyage initial...')).toBeTruthy();
    await advance(2_999);
    expect(heading()).toBeUndefined();
    await advance(1);
    expect(heading()).toBe('Tokens Radar (0)');
    expect(screen.getByText('No tokens detected')).toBeTruthy();
    expect(screen.getByText('Waiting for token data...')).toBeTruthy();
  });

  it('lists the rows in store order as soon as they arrive', async () => {
    // jsdom lays nothing out: the list is given the height of a window's worth of cards.
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockReturnValue(800);
    render(withStore(<TokensRadarList onSelectToken={vi.fn()} />));
    await advance(0);
    act(() => {
      fakeBridge.emit('cache-radar-sync', { tokens: [row('LOW', 20), row('TOP', 90), row('MID', 50)] });
    });
    await advance(FRAME_MS);
    expect(heading()).toBe('Tokens Radar (3)');
    expect([...document.querySelectorAll('.radar-label')].map((l) => l.textContent)).toEqual(['TOP', 'MID', 'LOW']);
    expect(screen.getByText('Real-time token detection and monitoring')).toBeTruthy();
  });

  it('shows the Radar Error card on a failed start-up, even with rows', async () => {
    fakeBridge.answer('initialize_anti_spam_cache', () => {
      throw 'Database pool not available';
    });
    fakeBridge.answer('get_cache_stats', () => ({}));
    render(withStore(<TokensRadarList onSelectToken={vi.fn()} />));
    act(() => fakeBridge.emit('individual-token-update', row('ONE', 40)));
    await advance(FRAME_MS);
    expect(heading()).toBe('Radar Error');
    expect(screen.getAllByText('Database pool not available')).toHaveLength(2);
  });
});

describe('RadarLoading', () => {
  const title = () => document.querySelector('.radar-loading h3')?.textContent;
  const description = () => document.querySelector('.radar-loading-description')?.textContent;

  it('follows the loading phases and progress to the completion panel', async () => {
    render(<RadarLoading />);
    await advance(0);
    expect(title()).toBe('Nettoyage initial...');
    expect(description()).toBe(
      'Suppression des tokens orphelins pour optimiser les performances.Cette étape assure la cohérence des données.',
    );

    act(() => fakeBridge.emit('initial-loading-state-change', { isLoading: true, phase: 2 }));
    expect(title()).toBe('Chargement du cache...');
    expect(description()).toBe(
      'Quorvel recalcule les scores complets pour tous les tokens.Synchronisation parfaite avec la base de données garantie.',
    );

    act(() => fakeBridge.emit('cache-init-progress', { current: 3, total: 10, percentage: 30, mint: 'MintA' }));
    expect(title()).toBe('Chargement tokens... 3/10');
    expect(screen.getByText('30%')).toBeTruthy();
    expect(screen.getByText('Processing: UNK (MintA)')).toBeTruthy();

    act(() => fakeBridge.emit('cache-init-complete', { successfully_loaded: 120, top_score: 87.45 }));
    expect(title()).toBe('Cache Ready!');
    expect(screen.getByText(/Successfully loaded 120 tokens/).textContent).toBe(
      'Successfully loaded 120 tokensTop score: 87.5',
    );

    // Once complete, later events change nothing.
    act(() => fakeBridge.emit('cache-init-progress', { current: 1, total: 5, percentage: 20 }));
    expect(title()).toBe('Cache Ready!');
    await advance(2_000);
    expect(title()).toBe('Chargement du cache...');
    expect(document.querySelector('.radar-loading-bar')).toBeNull();
  });

  it('completes on the end of the initial loading state', async () => {
    render(<RadarLoading />);
    await advance(0);
    act(() => fakeBridge.emit('initial-loading-state-change', { isLoading: false, phase: 3 }));
    expect(title()).toBe('Cache Ready!');
    expect(screen.getByText(/Successfully loaded 0 tokens/)).toBeTruthy();
  });
});
