import { act, fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { LiveTokenMiniCardOptimized } from '../../src/radar/LiveTokenMiniCardOptimized';
import * as texts from '../../src/radar/rowTexts';
import type { RadarRow } from '../../src/store/rows';
import { fakeBridge } from './fakeBridge';

// Counts the drawings of each row: the label is worked out once per drawing.
vi.mock('../../src/radar/rowTexts', async (importOriginal) => {
  const original = await importOriginal<typeof import('../../src/radar/rowTexts')>();
  return { ...original, rowLabel: vi.fn(original.rowLabel) };
});

const MINT = 'Y5iqH8WatSt283DF36Sh29TTeDHMgVbu2mZyGQRZpump';
const NOW = Date.UTC(2026, 0, 2, 12, 0, 0);

function drawRow(fields: Partial<RadarRow>, onSelect = vi.fn()) {
  const token = { mint: MINT, ...fields } as RadarRow;
  const view = render(<LiveTokenMiniCardOptimized token={token} onSelect={onSelect} />);
  return { ...view, onSelect };
}

function cell(header: string): HTMLElement {
  return screen.getByText(header, { selector: '.radar-cell-header' }).nextElementSibling as HTMLElement;
}

const label = () => document.querySelector('.radar-label')!;
const change = () => document.querySelector<HTMLElement>('.radar-change')!;
const badge = () => document.querySelector<HTMLElement>('.radar-score')!;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
});

describe('row texts', () => {
  it.each([
    { field: 'label', row: { symbol: 'DOGE', name: 'Doge Coin' }, read: () => label().textContent, shows: 'DOGE' },
    { field: 'label', row: { name: 'Dogecoin Max' }, read: () => label().textContent, shows: 'Dogeco' },
    { field: 'label', row: {}, read: () => label().textContent, shows: 'Y5iqH8' },
    { field: 'row tooltip', row: { symbol: 'DOGE' }, read: () => document.querySelector<HTMLElement>('.radar-row')!.title, shows: 'DOGE - Unknown Token' },
    { field: 'price', row: { price_formatted: '0.00001234 SOL' }, read: () => cell('PRICE').firstChild!.textContent, shows: '0.00001234 SOL' },
    // A SOL price never shows with a dollar sign.
    { field: 'price', row: { price_formatted: '$0.00000007', current_price: 0.0000000669 }, read: () => cell('PRICE').firstChild!.textContent, shows: '0.0₇6690 SOL' },
    { field: 'price', row: { price_formatted: '$0.00001234' }, read: () => cell('PRICE').firstChild!.textContent, shows: 'N/A' },
    { field: 'price', row: { price_formatted: '0.00000000 SOL', current_price: 0 }, read: () => cell('PRICE').firstChild!.textContent, shows: 'N/A' },
    { field: 'change', row: { change24h_formatted: '-12.5%' }, read: () => [change().textContent, change().style.color], shows: ['-12.50%', 'rgb(239, 68, 68)'] },
    { field: 'change', row: { change24h_formatted: '+0.004%' }, read: () => [change().textContent, change().style.color], shows: ['+0.0040%', 'rgb(34, 197, 94)'] },
    { field: 'change', row: { price_change_total: 3.5 }, read: () => change().textContent, shows: '+3.50%' },
    { field: 'change', row: {}, read: () => [change().textContent, change().style.color], shows: ['0.0000%', 'rgb(136, 136, 136)'] },
    { field: 'age', row: { age_formatted: '5m', age: '9h' }, read: () => document.querySelector('.radar-age')!.textContent, shows: '5m' },
    // The first trade's time counts over a text made at the last trade.
    { field: 'age', row: { age_formatted: '2m', first_transaction: NOW - 5 * 60_000 - 59_000 }, read: () => document.querySelector('.radar-age')!.textContent, shows: '5m' },
    { field: 'age', row: { created_timestamp: NOW / 1000 - 3 * 3600 - 59 }, read: () => document.querySelector('.radar-age')!.textContent, shows: '3.0h' },
    { field: 'age', row: {}, read: () => document.querySelector('.radar-age')!.textContent, shows: '-' },
    { field: 'market cap', row: { market_cap_formatted: '$0', current_market_cap: 25_300 }, read: () => cell('MCAP').textContent, shows: '$25.30K' },
    { field: 'market cap', row: { market_cap_formatted: '$0' }, read: () => cell('MCAP').textContent, shows: '-' },
    { field: 'velocity', row: { tx_velocity_per_minute: 12.6, tx_per_min: 3 }, read: () => cell('TX/M').textContent, shows: '13' },
    { field: 'velocity', row: { tx_per_min: 3.2 }, read: () => cell('TX/M').textContent, shows: '3' },
    // 120 trades over a life of 10 minutes, whatever rate the last trade left.
    { field: 'velocity', row: { tx_velocity_per_minute: 60, transaction_count: 120, first_transaction: NOW - 10 * 60_000 }, read: () => cell('TX/M').textContent, shows: '12' },
    { field: 'liquidity', row: { liquidity_usd: 25_000 }, read: () => cell('LIQ').textContent, shows: '$25.00K' },
    { field: 'liquidity', row: { liquidity_usd: 0, liquidity_formatted: '$0.00' }, read: () => cell('LIQ').textContent, shows: '-' },
    { field: 'liquidity', row: { liquidity_formatted: '$1.2K' }, read: () => cell('LIQ').textContent, shows: '$1.2K' },
    { field: 'holders', row: { holders: 0 }, read: () => cell('HOLDERS').textContent, shows: '-' },
    { field: 'holders', row: { holders: 42 }, read: () => cell('HOLDERS').textContent, shows: '42' },
    { field: 'top 10', row: { top10: 0 }, read: () => cell('TOP 10%').textContent, shows: '0.0000%' },
    { field: 'top 10', row: { top10: 34.56 }, read: () => cell('TOP 10%').textContent, shows: '34.6%' },
    { field: 'top 10', row: {}, read: () => cell('TOP 10%').textContent, shows: '-' },
    { field: 'dev', row: { dev_pct: 0.05 }, read: () => cell('DEV %').querySelector('.radar-dev-sold')?.textContent, shows: 'Sold' },
    { field: 'dev', row: { dev_pct: 0.1 }, read: () => cell('DEV %').textContent, shows: '0.1%' },
    { field: 'dev', row: {}, read: () => cell('DEV %').textContent, shows: '-' },
    { field: 'socials', row: {}, read: () => cell('SOCIALS').textContent, shows: '-' },
    { field: 'badge', row: { comprehensive_score: 72.46 }, read: () => badge().textContent, shows: '72.5' },
    { field: 'badge', row: { comprehensive_score: 0.005 }, read: () => badge().textContent, shows: '0.0050' },
    { field: 'badge', row: {}, read: () => [badge().textContent, badge().style.color], shows: ['0', 'rgb(193, 21, 21)'] },
    { field: 'badge', row: { comprehensive_score: 55 }, read: () => badge().style.color, shows: 'rgb(193, 193, 21)' },
    { field: 'badge', row: { comprehensive_score: 100 }, read: () => badge().style.borderColor, shows: 'rgb(21, 193, 21)' },
    { field: 'badge', row: { comprehensive_score: 10, score_color: '#123456' }, read: () => badge().style.color, shows: 'rgb(18, 52, 86)' },
  ])('$field of $row', ({ row, read, shows }) => {
    drawRow(row);
    expect(read()).toEqual(shows);
  });

  it('shows the logo lazily, the first letter of the label when it fails to load, and a new address again', () => {
    const row = { mint: MINT, symbol: 'PEPE', image: 'https://ipfs.example/logo.png', _lastUpdate: 1 } as RadarRow;
    const { rerender, onSelect } = drawRow(row);
    const logo = document.querySelector('img.radar-logo')!;
    expect(logo.getAttribute('loading')).toBe('lazy');
    fireEvent.error(logo);
    expect(document.querySelector('img.radar-logo')).toBeNull();
    expect(document.querySelector('.radar-logo-placeholder')!.textContent).toBe('P');
    rerender(<LiveTokenMiniCardOptimized token={{ ...row, image: 'https://ipfs.example/new.png', _lastUpdate: 2 }} onSelect={onSelect} />);
    expect(document.querySelector('img.radar-logo')?.getAttribute('src')).toBe('https://ipfs.example/new.png');
  });
});

describe('row redraws', () => {
  it('redraws only for its identity, its stamp or one of the live figures', () => {
    const drawings = vi.mocked(texts.rowLabel);
    const base = { mint: MINT, symbol: 'DOGE', holders: 10, current_price: 1, _lastUpdate: 1 } as RadarRow;
    const onSelect = vi.fn();
    const { rerender } = render(<LiveTokenMiniCardOptimized token={base} onSelect={onSelect} />);
    const steps: [Partial<RadarRow>, boolean][] = [
      [{ holders: 99 }, false],
      [{ market_cap_formatted: '$9K', website: 'https://x.example' }, false],
      [{ current_price: 2 }, true],
      [{ price_change_total: 5 }, true],
      [{ tx_velocity_per_minute: 8 }, true],
      [{ comprehensive_score: 40 }, true],
      [{ _lastUpdate: 2 }, true],
    ];
    let token = base;
    for (const [change, redraws] of steps) {
      drawings.mockClear();
      token = { ...token, ...change };
      rerender(<LiveTokenMiniCardOptimized token={token} onSelect={onSelect} />);
      expect(drawings.mock.calls.length > 0, JSON.stringify(change)).toBe(redraws);
    }
    // The holders changed at the first step show with the next redraw.
    expect(cell('HOLDERS').textContent).toBe('99');
  });
});

describe('row clicks', () => {
  it('selects the token on a row click, never on a click in socials or actions', () => {
    fakeBridge.answer('plugin:opener|open_url', () => null);
    const { onSelect } = drawRow({ symbol: 'DOGE', website: 'https://doge.example' });
    fireEvent.click(screen.getByTitle('Visit Website'));
    fireEvent.click(badge());
    expect(onSelect).not.toHaveBeenCalled();
    fireEvent.click(cell('MCAP'));
    expect(onSelect).toHaveBeenCalledWith(MINT);
  });

  it.each([
    { field: 'website', tooltip: 'Visit Website', failure: '❌ [SOCIAL] Failed to open website:' },
    { field: 'twitter', tooltip: 'Follow on Twitter', failure: '❌ [SOCIAL] Failed to open Twitter:' },
    { field: 'telegram', tooltip: 'Join Telegram', failure: '❌ [SOCIAL] Failed to open Telegram:' },
  ])('opens the $field link on mouse-down, through the opener or else a new window', async ({ field, tooltip, failure }) => {
    const link = `https://${field}.example/doge`;
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    fakeBridge.answer('plugin:opener|open_url', () => null);
    drawRow({ [field]: link });
    await act(async () => void fireEvent.mouseDown(screen.getByTitle(tooltip)));
    expect(fakeBridge.callsOf('plugin:opener|open_url')).toEqual([
      { cmd: 'plugin:opener|open_url', args: { url: link, with: null } },
    ]);
    expect(open).not.toHaveBeenCalled();

    fakeBridge.answer('plugin:opener|open_url', () => {
      throw 'opener not allowed';
    });
    await act(async () => void fireEvent.mouseDown(screen.getByTitle(tooltip)));
    expect(console.error).toHaveBeenCalledWith(failure, 'opener not allowed');
    expect(open).toHaveBeenCalledWith(link, '_blank', 'noopener,noreferrer');
  });

  it('opens no link that is not http or https', async () => {
    const open = vi.spyOn(window, 'open').mockImplementation(() => null);
    drawRow({ website: 'javascript:alert(1)' });
    await act(async () => void fireEvent.mouseDown(screen.getByTitle('Visit Website')));
    expect(fakeBridge.callsOf('plugin:opener|open_url')).toEqual([]);
    expect(open).not.toHaveBeenCalled();
  });
});
