// Types of session.mjs for the page's type check, which covers its test.
export declare const TRADES_PER_SECOND: number;
export declare function randomSource(seed: number): () => number;
export declare function addressNumber(address: string): number;
export interface SessionStep {
  after_ms?: number;
  message: { mint: string; signature: string; txType: string; name?: string; [key: string]: unknown };
}
export declare function sessionSteps(
  tokens: number,
  seconds: number,
  start?: number,
  seed?: number,
): Generator<SessionStep, void, undefined>;
export declare function writeSession(file: string, tokens: number, seconds: number): Promise<number>;
