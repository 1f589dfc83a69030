select a, b as x from db.t1, t2 where t2.k = t1.k and a <> 'it\'s' or b >= 5;
-- comment
commit;