import { createContext, useContext, type ReactNode } from 'react';
import { useQuorvel, type Quorvel } from './useQuorvel';

const TokensContext = createContext<Quorvel | null>(null);

export function TokensProvider({ children }: { children: ReactNode }) {
  const quorvel = useQuorvel();
  return <TokensContext.Provider value={quorvel}>{children}</TokensContext.Provider>;
}

export function useTokens(): Quorvel {
  const quorvel = useContext(TokensContext);
  if (!quorvel) throw new Error('useTokens must be used within a TokensProvider');
  return quorvel;
}
