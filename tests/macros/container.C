void container() { MeasureWF m; if (m.GetEntries() != 60) printf("FAIL\n"); else printf("MACRO OK\n"); }
