import { createContext, useContext } from 'react';
import { createTokenStore, type TokenStore } from './tokenStore';

let pageStore: TokenStore | null = null;

// The page's one token store, created with the first reader and kept for the page's life.
export function pageTokenStore(): TokenStore {
  pageStore ??= createTokenStore();
  return pageStore;
}

export const TokenStoreContext = createContext<TokenStore | null>(null);

export function useTokenStore(): TokenStore {
  return useContext(TokenStoreContext) ?? pageTokenStore();
}
