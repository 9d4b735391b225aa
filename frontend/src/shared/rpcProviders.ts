// The two RPC providers the user may give an endpoint of.
export interface RpcProvider {
  site: string;
  domain: string;
  placeholder: string;
}

export const HELIUS: RpcProvider = {
  site: 'https://www.helius.dev',
  domain: 'helius.dev',
  placeholder: 'https://mainnet.helius-rpc.com/?api-key=your-api-key',
};

export const QUICKNODE: RpcProvider = {
  site: 'https://www.quicknode.com',
  domain: 'quicknode.com',
  placeholder: 'https://your-endpoint.solana-mainnet.quiknode.pro/your-api-key/',
};
