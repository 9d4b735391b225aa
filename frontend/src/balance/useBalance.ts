import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke, listen, type Unlisten } from '../bridge';
import { failureText } from '../bridge/errors';
import {
  applyPnlUpdate,
  applyRealtimeUpdate,
  balanceView,
  fetchFailed,
  fromBalanceRecord,
  fromCompleteState,
  initialBalanceState,
  balanceUpdatedAction,
  type BalanceState,
  type BalanceView,
} from './balanceState';

export interface BalanceAccess extends BalanceView {
  refresh(): void;
}

// Events that only say "the balance changed": each one fetches afresh.
const SIGNAL_EVENTS = ['balance-should-refresh', 'balance-initialized', 'new-trade', 'trade-closed', 'config-updated'];

// The balance of the current mode, held per using component: fetched when it
// is shown, kept current by the back end's events, dropped when it goes.
export function useBalance(): BalanceAccess {
  const [state, setState] = useState<BalanceState>(() => initialBalanceState(Date.now()));
  const shown = useRef(false);

  const apply = useCallback((change: (current: BalanceState) => BalanceState) => {
    if (shown.current) setState(change);
  }, []);

  const fetchState = useCallback(() => {
    invoke('get_complete_state').then(
      (answer) => apply(() => fromCompleteState(answer, Date.now())),
      (failure) => {
        console.error('❌ [useBalance] Failed to fetch balance:', failure);
        apply((current) => fetchFailed(current, failureText(failure)));
      },
    );
  }, [apply]);

  useEffect(() => {
    shown.current = true;
    fetchState();
    const handlers: [string, (payload: unknown) => void][] = [
      [
        'balance-updated',
        (payload) => {
          const action = balanceUpdatedAction(payload);
          if (action === 'replace') apply(() => fromBalanceRecord(payload, Date.now()));
          else if (action === 'fetch') fetchState();
        },
      ],
      ['realtime-balance-update', (payload) => apply((current) => applyRealtimeUpdate(current, payload, Date.now()))],
      ['balance-pnl-update', (payload) => apply((current) => applyPnlUpdate(current, payload, Date.now()))],
      ...SIGNAL_EVENTS.map((event): [string, () => void] => [event, fetchState]),
    ];
    let active = true;
    const made: Unlisten[] = [];
    // One after another, in this order; those made before a failure stay until the component goes.
    (async () => {
      for (const [event, handler] of handlers) {
        const stop = await listen(event, ({ payload }) => handler(payload));
        if (active) made.push(stop);
        else stop();
      }
    })().catch((failure) => console.error('❌ [useBalance] Failed to setup listeners:', failure));
    return () => {
      shown.current = false;
      active = false;
      for (const stop of made.splice(0)) stop();
    };
  }, [apply, fetchState]);

  return { ...balanceView(state), refresh: fetchState };
}
