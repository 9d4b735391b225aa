// @vitest-environment node
import { describe, expect, it } from 'vitest';
import { addressNumber, randomSource, sessionSteps, TRADES_PER_SECOND } from '../../bench/session.mjs';

describe('the radar benchmark session', () => {
  it('creates every mint once and gives every transaction its own signature', () => {
    const tokens = 10_000;
    const seconds = 120;
    const mints = new Set<string>();
    const signatures = new Set<string>();
    const traded = new Set<string>();
    let creations = 0;
    let trades = 0;
    for (const { message } of sessionSteps(tokens, seconds)) {
      signatures.add(message.signature);
      if (message.txType === 'create') {
        creations++;
        mints.add(message.mint);
        expect(message.mint).toMatch(/^[1-9A-HJ-NP-Za-km-z]{40}pump$/);
      } else {
        trades++;
        traded.add(message.mint);
      }
    }
    expect(creations).toBe(tokens);
    expect(mints.size).toBe(tokens);
    expect(trades).toBe(seconds * TRADES_PER_SECOND);
    expect(signatures.size).toBe(creations + trades);
    // 240,000 trades over 10,000 tokens miss none of them.
    expect(traded.size).toBe(tokens);
  });

  it('numbers the addresses in the order they are made', () => {
    const steps = [...sessionSteps(2, 1)];
    expect(steps.slice(0, 4).map(({ message }) => addressNumber(message.signature))).toEqual([1, 3, 4, 5]);
    expect(addressNumber(steps[1].message.mint.slice(0, -4))).toBe(2);
  });

  it('draws exact 32-bit values that do not fall into a short cycle', () => {
    const random = randomSource(42);
    const seen = new Set<number>();
    let inexact = 0;
    for (let i = 0; i < 1_000_000; i++) {
      const value = random();
      if (!(value >= 0 && value < 1 && Number.isInteger(value * 0x1_0000_0000))) inexact++;
      seen.add(value);
    }
    expect(inexact).toBe(0);
    // A million draws of 2^32 values repeat about a hundred times by chance.
    expect(seen.size).toBeGreaterThan(999_000);
  });
});
