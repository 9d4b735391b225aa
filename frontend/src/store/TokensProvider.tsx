import { createContext, useContext, useMemo, type ReactNode } from 'react';
import { useQuorvel, type Quorvel } from './useQuorvel';

const TokensContext = createContext<Quorvel | null>(null);

export function TokensProvider({ children }: { children: ReactNode }) {
  const { isLoading, getToken, isInitialized, dbStats } = useQuorvel();
  // A new value only when a shared field changes, so its readers draw again only then.
  const shared = useMemo(
    () => ({ isLoading, getToken, isInitialized, dbStats }),
    [isLoading, getToken, isInitialized, dbStats],
  );
  return <TokensContext.Provider value={shared}>{children}</TokensContext.Provider>;
}

export function useTokens(): Quorvel {
  const quorvel = useContext(TokensContext);
  if (!quorvel) throw new Error('useTokens must be used within a TokensProvider');
  return quorvel;
}
