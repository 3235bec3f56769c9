// The Java side of quillon's JDBC source: static methods the program calls through JNI.
// One connection and one result are kept between prepareSql and finishFetch. No method
// lets an exception escape: each keeps the message for getLastError and returns its
// failure value.
package quillon.jdbc;

import java.math.BigDecimal;
import java.nio.charset.StandardCharsets;
import java.sql.Connection;
import java.sql.DatabaseMetaData;
import java.sql.DriverManager;
import java.sql.ResultSet;
import java.sql.ResultSetMetaData;
import java.sql.SQLException;
import java.sql.SQLFeatureNotSupportedException;
import java.sql.Statement;
import java.sql.Types;
import java.time.LocalDate;
import java.time.LocalDateTime;
import java.time.LocalTime;
import java.util.Locale;
import java.util.Properties;

public final class JdbcBridge {
    private static final int FETCH_SIZE = 1000;

    private static Connection connection;
    private static Statement statement;
    private static ResultSet result;
    private static int[] types = new int[0];
    private static String[] row = new String[0];
    private static String lastError = "";
    // The SQLSTATE and vendor code of the first SQLException behind the last failure;
    // "" and 0 when it had none.
    private static String lastSqlState = "";
    private static int lastErrorCode;
    // Rows handed over in blocks: per value two chars of length (high, low 16 bits;
    // 0xFFFF 0xFFFF for null), then its chars.
    private static final int BLOCK_CHARS = 1 << 20;
    private static char[] block = new char[BLOCK_CHARS];
    private static int blockLength;
    private static boolean failedAfterBlock;

    // Seconds to log in and the longest wait for the server on an open connection; 0
    // leaves the drivers' defaults.
    private static int timeOut;

    private JdbcBridge() {}

    public static void setTimeOut(int seconds) {
        timeOut = Math.max(0, seconds);
    }

    // A blank user name passes neither user nor password: the URL alone decides.
    private static Connection open(String url, String user, String password) throws Exception {
        Properties properties = new Properties();
        if (user != null && !user.isBlank()) {
            properties.setProperty("user", user);
            properties.setProperty("password", password == null ? "" : password);
        }
        if (timeOut > 0) DriverManager.setLoginTimeout(timeOut);
        Connection c = DriverManager.getConnection(url, properties);
        if (timeOut > 0) {
            try {
                // A read that waits longer on a silent server fails and closes the connection.
                c.setNetworkTimeout(Runnable::run, timeOut * 1000);
            } catch (SQLFeatureNotSupportedException | AbstractMethodError ignored) {
                // An older driver without network time-outs: its own defaults stay.
            }
        }
        return c;
    }

    // The message with the causes that say more ("An I/O error occurred ...: Read timed
    // out").
    private static void fail(Throwable t) {
        String message = t.getMessage();
        StringBuilder text = new StringBuilder(message == null || message.isEmpty() ? t.getClass().getName() : message);
        for (Throwable cause = t.getCause(); cause != null && cause != t; t = cause, cause = cause.getCause()) {
            String because = cause.getMessage();
            if (because != null && !because.isEmpty() && text.indexOf(because) < 0) text.append(": ").append(because);
        }
        lastError = text.toString();
        lastSqlState = "";
        lastErrorCode = 0;
        int depth = 0;
        for (Throwable c = t; c != null && depth < 16; c = c.getCause(), depth++) {
            if (c instanceof SQLException) {
                SQLException e = (SQLException) c;
                lastSqlState = e.getSQLState() == null ? "" : e.getSQLState();
                lastErrorCode = e.getErrorCode();
                break;
            }
        }
    }

    private static void fail(String message) {
        lastError = message;
        lastSqlState = "";
        lastErrorCode = 0;
    }

    public static String getLastError() {
        return lastError;
    }

    public static String getLastSqlState() {
        return lastSqlState;
    }

    public static int getLastErrorCode() {
        return lastErrorCode;
    }

    public static int connect(String url, String user, String password) {
        try (Connection c = open(url, user, password)) {
            return c.isClosed() ? 0 : 1;
        } catch (Throwable t) {
            fail(t);
            return 0;
        }
    }

    // The users' tables and views, each name followed by ";"; null on failure. Drivers
    // name the kinds differently ("TABLE", "BASE TABLE"), so the system's are left out
    // by their kind and schema.
    public static String getTables(String url, String user, String password) {
        try (Connection c = open(url, user, password)) {
            DatabaseMetaData meta = c.getMetaData();
            StringBuilder names = new StringBuilder();
            try (ResultSet tables = meta.getTables(null, null, "%", null)) {
                while (tables.next()) {
                    String kind = String.valueOf(tables.getString("TABLE_TYPE")).toUpperCase(Locale.ROOT);
                    String schema = String.valueOf(tables.getString("TABLE_SCHEM")).toUpperCase(Locale.ROOT);
                    if (kind.contains("SYSTEM") || !(kind.contains("TABLE") || kind.equals("VIEW"))) continue;
                    if (schema.equals("INFORMATION_SCHEMA") || schema.equals("PG_CATALOG")) continue;
                    names.append(tables.getString("TABLE_NAME")).append(';');
                }
            }
            return names.toString();
        } catch (Throwable t) {
            fail(t);
            return null;
        }
    }

    // Runs the statement forward-only and read-only with autocommit off and a fetch size,
    // so drivers that would load the whole result (PostgreSQL's) stream it.
    public static int prepareSql(String url, String user, String password, String sql) {
        finishFetch();
        try {
            connection = open(url, user, password);
            connection.setAutoCommit(false);
            statement = connection.createStatement(ResultSet.TYPE_FORWARD_ONLY, ResultSet.CONCUR_READ_ONLY);
            statement.setFetchSize(FETCH_SIZE);
            result = statement.executeQuery(sql);
            ResultSetMetaData meta = result.getMetaData();
            int count = meta.getColumnCount();
            types = new int[count];
            row = new String[count];
            for (int i = 0; i < count; i++) types[i] = typeOf(meta, i + 1);
            return 1;
        } catch (Throwable t) {
            fail(t);
            finishFetch();
            return 0;
        }
    }

    // 1: a row is ready for getData; 0: the end; -1: an error (see getLastError).
    public static int fetchData() {
        try {
            if (result == null) {
                fail("No statement is prepared");
                return -1;
            }
            if (!result.next()) return 0;
            for (int i = 0; i < types.length; i++) row[i] = text(result, i + 1, types[i]);
            return 1;
        } catch (Throwable t) {
            fail(t);
            return -1;
        }
    }

    // Fetches up to maxRows rows into the block (at least one row, then until the block
    // holds BLOCK_CHARS chars). Returns the rows packed, 0 at the end, -1 on an error;
    // an error after some rows returns those rows first and -1 at the next call.
    public static int fetchBlock(int maxRows) {
        blockLength = 0;
        if (failedAfterBlock) {
            failedAfterBlock = false;
            return -1;
        }
        int rows = 0;
        try {
            if (result == null) {
                fail("No statement is prepared");
                return -1;
            }
            while (rows < maxRows && (rows == 0 || blockLength < BLOCK_CHARS) && result.next()) {
                for (int i = 0; i < types.length; i++) pack(text(result, i + 1, types[i]));
                rows++;
            }
            return rows;
        } catch (Throwable t) {
            fail(t);
            if (rows == 0) return -1;
            failedAfterBlock = true;
            return rows;
        }
    }

    // The block of the last fetchBlock; its first getBlockLength() chars hold the rows.
    public static char[] getBlock() {
        return block;
    }

    public static int getBlockLength() {
        return blockLength;
    }

    private static void pack(String value) {
        int length = value == null ? -1 : value.length();
        int needed = blockLength + 2 + Math.max(length, 0);
        if (needed > block.length) {
            char[] bigger = new char[Math.max(needed, 2 * block.length)];
            System.arraycopy(block, 0, bigger, 0, blockLength);
            block = bigger;
        }
        block[blockLength++] = (char) (length >>> 16);
        block[blockLength++] = (char) length;
        if (length > 0) {
            value.getChars(0, length, block, blockLength);
            blockLength += length;
        }
    }

    // The current row, one text per column; an SQL null is null.
    public static String[] getData() {
        return row;
    }

    public static int getFieldCount() {
        return types.length;
    }

    // Eight texts per column: name, type name, length, precision, scale, java.sql.Types
    // code, nullability ("0": no nulls), and the column's class name.
    public static String[] getFieldMetaData() {
        try {
            ResultSetMetaData meta = result.getMetaData();
            int count = meta.getColumnCount();
            String[] out = new String[8 * count];
            for (int i = 0; i < count; i++) {
                int c = i + 1;
                out[8 * i] = meta.getColumnLabel(c);
                out[8 * i + 1] = meta.getColumnTypeName(c);
                out[8 * i + 2] = Integer.toString(meta.getColumnDisplaySize(c));
                out[8 * i + 3] = Integer.toString(meta.getPrecision(c));
                out[8 * i + 4] = Integer.toString(meta.getScale(c));
                out[8 * i + 5] = Integer.toString(typeOf(meta, c));
                out[8 * i + 6] = Integer.toString(meta.isNullable(c));
                out[8 * i + 7] = meta.getColumnClassName(c);
            }
            return out;
        } catch (Throwable t) {
            fail(t);
            return null;
        }
    }

    public static void finishFetch() {
        failedAfterBlock = false;
        blockLength = 0;
        if (block.length > BLOCK_CHARS) block = new char[BLOCK_CHARS];  // a huge value's room goes
        try {
            if (result != null) result.close();
        } catch (Throwable t) {
            // closing what is done with; nothing to report
        }
        try {
            if (statement != null) statement.close();
        } catch (Throwable t) {
            // as above
        }
        try {
            if (connection != null) {
                connection.rollback();
                connection.close();
            }
        } catch (Throwable t) {
            // as above
        }
        result = null;
        statement = null;
        connection = null;
    }

    // The column's type code; a UUID is text whatever code the driver gives it (H2 says
    // BINARY).
    static int typeOf(ResultSetMetaData meta, int c) throws Exception {
        return "uuid".equalsIgnoreCase(meta.getColumnTypeName(c)) ? Types.OTHER : meta.getColumnType(c);
    }

    // The plain text of one value; the program gives it its final form by the column's
    // type code. Binary values travel as one char per byte (ISO 8859-1).
    static String text(ResultSet r, int c, int type) throws Exception {
        switch (type) {
            case Types.BIT:
            case Types.BOOLEAN: {
                boolean b = r.getBoolean(c);
                return r.wasNull() ? null : (b ? "1" : "0");
            }
            case Types.TINYINT:
            case Types.SMALLINT:
            case Types.INTEGER:
            case Types.BIGINT: {
                long v = r.getLong(c);
                return r.wasNull() ? null : Long.toString(v);
            }
            case Types.NUMERIC:
            case Types.DECIMAL: {
                BigDecimal d = r.getBigDecimal(c);
                return d == null ? null : d.toString();
            }
            case Types.REAL: {
                // A single-precision value by its own shortest text: 0.1 stays 0.1.
                float v = r.getFloat(c);
                return r.wasNull() ? null : Float.toString(v);
            }
            case Types.FLOAT:
            case Types.DOUBLE: {
                double v = r.getDouble(c);
                return r.wasNull() ? null : Double.toString(v);
            }
            case Types.DATE: {
                LocalDate d = r.getObject(c, LocalDate.class);
                return d == null ? null : d.getYear() + "-" + d.getMonthValue() + "-" + d.getDayOfMonth();
            }
            case Types.TIMESTAMP: {
                LocalDateTime t = r.getObject(c, LocalDateTime.class);
                return t == null ? null
                                 : t.getYear() + "-" + t.getMonthValue() + "-" + t.getDayOfMonth() + " " + t.getHour()
                                       + ":" + t.getMinute() + ":" + t.getSecond() + "." + t.getNano();
            }
            case Types.TIME: {
                LocalTime t = r.getObject(c, LocalTime.class);
                return t == null ? null : t.getHour() + ":" + t.getMinute() + ":" + t.getSecond();
            }
            case Types.BINARY:
            case Types.VARBINARY:
            case Types.LONGVARBINARY:
            case Types.BLOB: {
                byte[] b = r.getBytes(c);
                return b == null ? null : new String(b, StandardCharsets.ISO_8859_1);
            }
            default:
                return r.getString(c);
        }
    }

    // The same rendering over a whole result with no JNI: the yardstick of the program's
    // read. Arguments: url, user, password, statement.
    public static void main(String[] args) throws Exception {
        long start = System.nanoTime();
        long rows = 0;
        long chars = 0;
        try (Connection c = open(args[0], args[1], args[2])) {
            c.setAutoCommit(false);
            try (Statement s = c.createStatement(ResultSet.TYPE_FORWARD_ONLY, ResultSet.CONCUR_READ_ONLY)) {
                s.setFetchSize(FETCH_SIZE);
                try (ResultSet r = s.executeQuery(args[3])) {
                    ResultSetMetaData meta = r.getMetaData();
                    int count = meta.getColumnCount();
                    int[] codes = new int[count];
                    for (int i = 0; i < count; i++) codes[i] = typeOf(meta, i + 1);
                    while (r.next()) {
                        for (int i = 0; i < count; i++) {
                            String v = text(r, i + 1, codes[i]);
                            if (v != null) chars += v.length();
                        }
                        rows++;
                    }
                }
            }
        }
        double seconds = (System.nanoTime() - start) / 1e9;
        System.out.printf("rows=%d chars=%d seconds=%.3f rows_per_second=%.0f%n", rows, chars, seconds, rows / seconds);
    }
}
