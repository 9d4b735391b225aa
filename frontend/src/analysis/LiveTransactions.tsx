import { useEffect, useState } from 'react';
import { invoke, listen } from '../bridge';
import { failureText } from '../bridge/errors';
import { formatSolPrice } from '../shared/format';
import { LoadingSpinner } from '../shared/LoadingSpinner';
import type { TokenFields } from './tokenFields';
import {
  KEPT_TRANSACTIONS,
  SHOWN_TRANSACTIONS,
  prependTransaction,
  solAmountText,
  tokenAmountText,
  transactionTime,
} from './transactionList';

export interface LiveTransactionsProps {
  selectedMint: string;
  isLiveMode?: boolean;
}

const LOAD_FAILED = 'Failed to load transactions';

// The token's latest trades from the database, with streamed ones put on top.
export function LiveTransactions({ selectedMint, isLiveMode = true }: LiveTransactionsProps) {
  const [transactions, setTransactions] = useState<TokenFields[]>([]);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let current = true;
    setLoading(true);
    setError(null);
    invoke<unknown>('get_recent_transactions_by_mint', { mint: selectedMint, limit: KEPT_TRANSACTIONS })
      .then(
        (answer) => {
          if (current && Array.isArray(answer)) setTransactions(answer as TokenFields[]);
        },
        (failure) => {
          if (!current) return;
          setError(failureText(failure, LOAD_FAILED));
          setTransactions([]);
        },
      )
      .finally(() => current && setLoading(false));
    return () => {
      current = false;
    };
  }, [selectedMint]);

  useEffect(() => {
    if (!isLiveMode || !selectedMint) return;
    const subscription = listen<TokenFields | null>('transaction-update', ({ payload }) => {
      if (payload?.mint === selectedMint) setTransactions((list) => prependTransaction(list, payload));
    });
    subscription.catch((failure) => console.error('Failed to setup transaction-update listener:', failure));
    return () => {
      subscription.then(
        (stop) => stop(),
        () => undefined,
      ).catch((failure) => console.error('Error unsubscribing from transaction-update:', failure));
    };
  }, [selectedMint, isLiveMode]);

  let body;
  if (loading) {
    body = (
      <div className="transactions-loading">
        <LoadingSpinner size="small" /> Loading transactions...
      </div>
    );
  } else if (error) {
    body = (
      <div className="transactions-error">
        <p>{LOAD_FAILED}</p>
        <small>{error}</small>
      </div>
    );
  } else if (transactions.length === 0) {
    body = (
      <div className="transactions-empty">
        <p>No transaction history</p>
        <small>This token has no recorded transactions in the database</small>
      </div>
    );
  } else {
    body = (
      <div className="transactions-list">
        {transactions.slice(0, SHOWN_TRANSACTIONS).map((tx, i) => {
          const type = typeof tx.tx_type === 'string' && tx.tx_type !== '' ? tx.tx_type : '';
          return (
            <div key={typeof tx.signature === 'string' ? tx.signature : i} className={`transaction-item ${type || 'unknown'}`}>
              <div className="transaction-type">
                <span className="transaction-dot" />
                {type ? type.toUpperCase() : '?'}
              </div>
              <div className="transaction-price">{formatSolPrice(typeof tx.price === 'number' ? tx.price : undefined)}</div>
              <div className="transaction-time">{transactionTime(tx)}</div>
              <div className="transaction-amount">{tokenAmountText(tx)}</div>
              <div className="transaction-sol">{solAmountText(tx)}</div>
            </div>
          );
        })}
      </div>
    );
  }
  return (
    <div className="live-transactions-section">
      <h3>Live Transactions</h3>
      {body}
    </div>
  );
}
