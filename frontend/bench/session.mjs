// The radar benchmark's stream session: N creations back to back, then trades
// at a steady rate, each on a token picked at random, with a price that
// wanders. Every mint and every signature of a session is distinct: each
// ends in its own number, after random characters that keep the short forms
// in the logs apart.
import { once } from 'node:events';
import { createWriteStream } from 'node:fs';

export const TRADES_PER_SECOND = 2_000;

const BASE58 = '123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz';
// Digits of the number that ends an address: 58^8 numbers.
const NUMBER_DIGITS = 8;

// mulberry32: every step is an exact 32-bit operation (Math.imul, >>>), so
// no product loses bits to a double's 53.
export function randomSource(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = Math.imul(state ^ (state >>> 15), state | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 0x1_0000_0000;
  };
}

function base58Number(n) {
  let text = '';
  for (let i = 0; i < NUMBER_DIGITS; i++, n = Math.floor(n / 58)) text = BASE58[n % 58] + text;
  return text;
}

// The number an address made by `address` ends in.
export function addressNumber(address) {
  let n = 0;
  for (const c of address.slice(-NUMBER_DIGITS)) n = n * 58 + BASE58.indexOf(c);
  return n;
}

// The steps of the session, one at a time: `tokens` creations, then
// `seconds` of trades.
export function* sessionSteps(tokens, seconds, start = Date.now(), seed = 42) {
  const random = randomSource(seed);
  const base58 = (length) => {
    let text = '';
    for (let i = 0; i < length; i++) text += BASE58[Math.floor(random() * BASE58.length)];
    return text;
  };
  let addresses = 0;
  const address = (length) => base58(length - NUMBER_DIGITS) + base58Number(addresses++);
  const mints = [];
  const prices = [];
  for (let i = 0; i < tokens; i++) {
    const mint = `${address(40)}pump`;
    mints.push(mint);
    prices.push(2.8e-8);
    yield {
      message: {
        bondingCurveKey: base58(44),
        freezeAuthority: null,
        initialBuy: 49_000_000,
        marketCapSol: 30.29,
        mint,
        mintAuthority: null,
        name: `Bench Token ${i}`,
        pool: 'pump',
        price: 2.8e-8,
        signature: address(88),
        slot: 250_000_000,
        solAmount: 1.47,
        supply: 1_000_000_000,
        symbol: `B${i}`,
        timestamp: start + i,
        traderPublicKey: base58(44),
        txType: 'create',
        uri: `https://ipfs.example.invalid/ipfs/${base58(46)}`,
        vSolInBondingCurve: 31.47,
        vTokensInBondingCurve: 1_024_000_000,
      },
    };
  }
  const trades = seconds * TRADES_PER_SECOND;
  const perMs = TRADES_PER_SECOND / 1000;
  for (let n = 0; n < trades; n++) {
    const i = Math.floor(random() * tokens);
    const buy = random() < 0.6;
    prices[i] *= buy ? 1 + random() * 0.05 : 1 - random() * 0.04;
    const message = {
      block: 250_000_000 + Math.floor(n / 400),
      marketCapSol: prices[i] * 1e9,
      mint: mints[i],
      pool: 'pump',
      price: prices[i],
      signature: address(88),
      solAmount: 0.1 + random() * 2,
      timestamp: start + tokens + Math.floor(n / perMs),
      tokenAmount: 1_000_000 + random() * 9_000_000,
      traderPublicKey: base58(44),
      txType: buy ? 'buy' : 'sell',
      vSolInBondingCurve: 40,
      vTokensInBondingCurve: 800_000_000,
    };
    yield n % perMs === 0 ? { after_ms: 1, message } : { message };
  }
}

// Writes the session as the fake stream's script; answers the number of
// distinct mints it creates.
export async function writeSession(file, tokens, seconds) {
  const out = createWriteStream(file);
  const mints = new Set();
  for (const step of sessionSteps(tokens, seconds)) {
    if (step.message.txType === 'create') mints.add(step.message.mint);
    if (!out.write(`${JSON.stringify(step)}\n`)) await once(out, 'drain');
  }
  out.end();
  await once(out, 'finish');
  return mints.size;
}
