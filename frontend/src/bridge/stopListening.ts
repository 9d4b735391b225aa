import type { Unlisten } from './transport';

// Ends subscriptions that may still be on their way; one that failed has nothing to end.
export function stopListening(...subscriptions: Promise<Unlisten>[]): void {
  for (const subscription of subscriptions) subscription.then((stop) => stop(), () => undefined);
}
