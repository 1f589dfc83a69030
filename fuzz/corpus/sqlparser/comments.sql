/* header
   two lines */ "Quoted Name".x@script.sql; describe t; desc t; delete from t where x like 'a%';
-- LF only
print 'x;y';	/* unterminated