import { describe, expect, it } from 'vitest';
import { applyNavigationRequest, changeView, type FrameNavigation } from '../../src/frame/navigation';

const onCharts: FrameNavigation = { activeView: 'analysis', selectedMint: 'MINT1', tradeTokenData: { id: 't1' } };
const onRadar: FrameNavigation = { activeView: 'dashboard', selectedMint: 'MINT1', tradeTokenData: null };

describe('changeView', () => {
  it.each([
    { name: 'leaving Live Charts clears the token', from: onCharts, to: 'trading' as const, expected: { activeView: 'trading', selectedMint: '', tradeTokenData: null } },
    { name: 'staying on Live Charts keeps it', from: onCharts, to: 'analysis' as const, expected: onCharts },
    { name: 'other views keep the token', from: onRadar, to: 'settings' as const, expected: { ...onRadar, activeView: 'settings' } },
  ])('$name', ({ from, to, expected }) => {
    expect(changeView(from, to)).toEqual(expected);
  });
});

describe('navigation request', () => {
  it.each([
    {
      name: 'Live Charts with a mint and a trade',
      request: { view: 'analysis', mint: 'M2', tokenData: { id: 'trade_1' } },
      expected: { activeView: 'analysis', selectedMint: 'M2', tradeTokenData: { id: 'trade_1' } },
    },
    {
      name: 'Live Charts with a mint only',
      request: { view: 'analysis', mint: 'M2' },
      expected: { activeView: 'analysis', selectedMint: 'M2', tradeTokenData: null },
    },
    {
      name: 'Trading with a mint, even from Live Charts',
      request: { view: 'trading', mint: 'M3', tokenData: { id: 'x' } },
      from: onCharts,
      expected: { activeView: 'trading', selectedMint: 'M3', tradeTokenData: null },
    },
    { name: 'Live Charts without a mint', request: { view: 'analysis' }, expected: onRadar },
    { name: 'another view', request: { view: 'settings', mint: 'M4' }, expected: onRadar },
    { name: 'a mint that is not text', request: { view: 'trading', mint: 42 }, expected: onRadar },
    { name: 'no detail', request: null, expected: onRadar },
  ])('$name', ({ request, from = onRadar, expected }) => {
    expect(applyNavigationRequest(from, request)).toEqual(expected);
  });
});
