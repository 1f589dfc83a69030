insert into t(a,b,c,d) values (TO_DATE('2012.01.25 10:30', 'YYYY.MM.DD HH:mm'), ENCODE('titok'), SUBSTR(n, 2, 3), seq.nextval);
update t set a = TO_CHAR(SYSDATE, 'YYYY') where b between 1 and 5;
